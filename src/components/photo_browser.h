#pragma once
// A full-window photo browser: one image at a time with a title line
// ("2/5" and the like), a description line, an action button and Done;
// previous/next through buttons, the arrow keys and a horizontal swipe. Each
// image is fetched (http, https, data:) and decoded off the main loop at the
// window's size; a spinner shows while it loads, a placeholder when it fails.
#include "platform/gobject_ptr.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

namespace velmora {

class PhotoBrowser;

class PhotoBrowserDataSource {
public:
    virtual ~PhotoBrowserDataSource() = default;
    virtual size_t numberOfPhotos(PhotoBrowser& browser) = 0;
    virtual std::string photoAddress(PhotoBrowser& browser, size_t index) = 0;
    virtual std::string photoTitle(PhotoBrowser& browser, size_t index) = 0;
    virtual std::string photoDescription(PhotoBrowser& browser, size_t index) = 0;
    virtual bool showsActionButton(PhotoBrowser& browser, size_t index) = 0;
};

class PhotoBrowserDelegate {
public:
    virtual ~PhotoBrowserDelegate() = default;
    virtual void photoBrowserDidTapDone(PhotoBrowser& browser) = 0;
    virtual void photoBrowserDidTapAction(PhotoBrowser& browser, size_t index) {}
};

class PhotoBrowser : public std::enable_shared_from_this<PhotoBrowser> {
public:
    enum class ImageState { None, Loading, Shown, Failed };

    // Both must outlive the browser (or clear it first).
    static std::shared_ptr<PhotoBrowser> make(PhotoBrowserDataSource& source, PhotoBrowserDelegate& delegate);
    ~PhotoBrowser();
    PhotoBrowser(const PhotoBrowser&) = delete;
    PhotoBrowser& operator=(const PhotoBrowser&) = delete;

    // Puts the browser over everything in `overlay` and shows image `index`
    // (the first one when `index` is not below the count).
    void showFrom(GtkOverlay* overlay, size_t index);
    // Takes the browser off the screen; `completion` runs once it is gone.
    void hide(std::function<void()> completion = nullptr);
    // Reads the data source again (the count may have changed).
    void reloadData();

    void showNext();
    void showPrevious();
    // Done, as the button and Escape do.
    void tapDone();
    // What a key press does: arrows page, Escape is Done. True when handled.
    bool handleKey(guint keyval);

    bool isShown() const;
    size_t currentIndex() const { return index_; }
    size_t count() const { return count_; }
    std::string titleText() const;
    std::string descriptionText() const;
    ImageState imageState() const { return state_; }
    // The decoded image on screen (null unless Shown).
    GdkPixbuf* currentImage() const { return image_.get(); }
    GtkWidget* widget() const { return root_; }

private:
    PhotoBrowser(PhotoBrowserDataSource& source, PhotoBrowserDelegate& delegate);
    void build();
    void showIndex(size_t index);
    void loadCurrent();
    void decoded(unsigned generation, GdkPixbuf* image, const std::string& failure);
    void setState(ImageState state);

    PhotoBrowserDataSource& source_;
    PhotoBrowserDelegate& delegate_;
    GtkWidget* root_ = nullptr;  // our own reference
    GtkWidget* title_ = nullptr;
    GtkWidget* description_ = nullptr;
    GtkWidget* picture_ = nullptr;
    GtkWidget* spinner_ = nullptr;
    GtkWidget* placeholder_ = nullptr;
    GtkWidget* action_ = nullptr;
    GtkWidget* previous_ = nullptr;
    GtkWidget* next_ = nullptr;
    size_t index_ = 0;
    size_t count_ = 0;
    unsigned generation_ = 0;  // the load that may still answer
    ImageState state_ = ImageState::None;
    GObjectPtr<GdkPixbuf> image_;
    GObjectPtr<GCancellable> decoding_;
};

}  // namespace velmora
