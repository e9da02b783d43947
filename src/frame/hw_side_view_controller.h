#pragma once
// The right drawer of the root frame: the rows of "topmenu.xml", each with an
// icon and a text, on a background image. A tap opens the about screen, the
// code scanner or a drawer-menu page in the drawer's centre, opens the share
// sheet, or clears the cache; the cache row shows the current cache size.
#include "components/view_controller.h"
#include "config/strings_xml.h"
#include "frame/side_menu_model.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

namespace velmora {

class HwSideViewController : public ViewController {
public:
    HwSideViewController() = default;
    ~HwSideViewController() override;

    // The table (a GtkListBox, one row per entry).
    GtkWidget* tableView() const { return tableView_; }
    const StringsXmlBase& sBase() const { return sBase_; }
    const std::vector<std::string>& strDataArray() const { return strDataArray_; }
    const std::vector<std::string>& imgDataArray() const { return imgDataArray_; }

    std::size_t numberOfRows() const { return strDataArray_.size(); }
    static constexpr double heightForRow() { return kSideMenuRowHeight; }

    // A tap on row `row`: the entries are read again and the one at `row`
    // acted on.
    void didSelectRow(std::size_t row);
    // Asks the cache service for the size and shows it in the cache row.
    void getCacheSize();

    // The widgets of a row (tests): the label, and the icon (null without one).
    GtkWidget* rowLabel(std::size_t row) const;
    GtkWidget* rowIcon(std::size_t row) const;
    bool rowHasSeparator(std::size_t row) const;

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

protected:
    GtkWidget* loadView() override;
    void viewDidLoad() override;

private:
    void reloadData();
    GtkWidget* makeCell(std::size_t row);
    void addSeparatorImageToCell(GtkWidget* cell);
    void showInCentre(std::shared_ptr<ViewController> screen);

    struct RowWidgets {
        GtkWidget* label = nullptr;
        GtkWidget* icon = nullptr;
        GtkWidget* separator = nullptr;
    };

    StringsXmlBase sBase_;
    std::vector<RowWidgets> rowWidgets_;
    std::vector<std::string> strDataArray_;
    std::vector<std::string> imgDataArray_;
    GtkWidget* tableView_ = nullptr;
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);  // checked by late callbacks
};

}  // namespace velmora
