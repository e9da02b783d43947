#pragma once
// The drawer-menu page: a web page that a drawer menu entry puts into the
// drawer's centre. Its address is the base start address; its back button
// puts the main frame back as the drawer's centre (the page's history is not
// used).
#include "pages/hw_one_page_view_controller.h"

#include <memory>
#include <string>

namespace velmora {

class HwQEXPageViewController final : public HwOnePageViewController {
public:
    // A drawer-menu page for the entry's address, as the file holds it.
    static std::shared_ptr<HwQEXPageViewController> make(std::string address);

    void goBackView() override;
    void updateLoadingStatus() override;
    void webViewDidFinishLoad() override;

protected:
    void viewDidLoad() override;
};

}  // namespace velmora
