#pragma once
// The contact picker ContactSelect presents: a small window of our own over
// the app window, modal, that fades in. A search entry, the contacts' display
// names with their mobile numbers, and Cancel. Activating a contact hands its
// record to the caller and closes the picker; it never opens the contact's
// details. Cancel, Escape or closing the window hands nothing.
//
// The picker keeps itself alive while it is shown.
#include "plugin/contact_records.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class ContactPicker : public std::enable_shared_from_this<ContactPicker> {
public:
    using Chosen = std::function<void(const ContactRecord& record)>;
    static std::shared_ptr<ContactPicker> make(Chosen chosen);
    ~ContactPicker();
    ContactPicker(const ContactPicker&) = delete;
    ContactPicker& operator=(const ContactPicker&) = delete;

    // Shows the picker over `parent` (may be null).
    void present(GtkWindow* parent);
    // The contacts to choose from; may come after present().
    void setRecords(std::vector<ContactRecord> records);

    bool isShown() const { return window_ != nullptr; }
    GtkWindow* window() const { return window_; }
    // The records of the rows the search leaves visible, in order.
    std::vector<ContactRecord> visibleRecords() const;
    // What a user does: type a search, activate the n-th visible row, cancel.
    void setSearchText(const std::string& text);
    bool activateVisibleRow(size_t index);
    void cancel();
    bool hasRecords() const { return recordsSet_; }

private:
    explicit ContactPicker(Chosen chosen) : chosen_(std::move(chosen)) {}
    void build();
    void fillRows();
    void close();
    bool matches(const ContactRecord& record) const;
    static gboolean fadeIn(GtkWidget* widget, GdkFrameClock* clock, gpointer data);

    Chosen chosen_;
    std::vector<ContactRecord> records_;
    bool recordsSet_ = false;
    std::string search_;
    GtkWindow* window_ = nullptr;
    GtkListBox* list_ = nullptr;
    GtkEditable* entry_ = nullptr;
    gint64 fadeStart_ = 0;
    std::shared_ptr<ContactPicker> self_;  // while shown
};

}  // namespace velmora
