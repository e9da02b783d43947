// Pull-to-refresh on the page: the header on the container that holds the
// web view, with `reloadOrStop` as its action, and the page's scroll reports
// telling the container when the page is at its top.
#include "pages/hw_one_page_view_controller.h"

namespace velmora {

void HwOnePageViewController::addRefreshHeader() {
    scrollViewState.refreshHeader = true;
    scrollViewState.bounces = true;
    if (!refreshContainer_) return;
    std::weak_ptr<HwOnePageViewController> weak = weak_from_this();
    refreshContainer_->addHeaderWithTarget([weak] {
        if (auto page = weak.lock()) page->reloadOrStop();
    });
}

void HwOnePageViewController::removeRefreshHeader() {
    scrollViewState.refreshHeader = false;
    scrollViewState.bounces = false;
    if (refreshContainer_) refreshContainer_->removeHeader();
}

void HwOnePageViewController::setRefreshHeader(bool on) {
    if (on) addRefreshHeader();
    else removeRefreshHeader();
}

bool HwOnePageViewController::isRefreshing() const {
    return refreshContainer_ && refreshContainer_->isHeaderRefreshing();
}

void HwOnePageViewController::endRefreshing() {
    if (refreshContainer_) refreshContainer_->headerEndRefreshing();
}

void HwOnePageViewController::scrollReported(double windowY, double innerTop, bool windowScrolled) {
    if (refreshContainer_) refreshContainer_->setPageAtTop(windowY <= 0 && innerTop <= 0);
    if (windowScrolled) scrollViewDidScroll(static_cast<float>(windowY));
}

}  // namespace velmora
