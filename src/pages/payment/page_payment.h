#pragma once
// A page's payment and login features: the Alipay order with the snapshot
// that covers the page while it is paid, the WeChat Pay order and its return
// page, and the WeChat login request. The page owns one for its whole life;
// it reaches the page only through PageFeatures, and work that finishes
// later (Alipay's answer) holds only the page's weak handle.
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace velmora {

class PageFeatures;

class PagePayment {
public:
    explicit PagePayment(PageFeatures& page);
    ~PagePayment();
    PagePayment(const PagePayment&) = delete;
    PagePayment& operator=(const PagePayment&) = delete;

    std::string orderNo;    // the last WeChat Pay order of this page
    std::string attach;
    std::string accessUrl;  // the WeChat login result address

    // SetAlipayInfo: subject, body, amount, trade number.
    void goalipay(const std::vector<std::string>& fields);
    // SetWxpayInfo and the WAP-mall payment: name, description, price in
    // yuan, order number, attach.
    void sendPay_demo(const std::vector<std::string>& fields);
    // WXLogin and the authorisation page: result mode, result address.
    void sendAuthRequest(const std::vector<std::string>& fields);
    // A WeChat payment ended well: the return page loads, from the
    // configured base with this page's order, else `mallReturnAddress` (the
    // WAP mall's own return page, when the payment started there).
    void weixindenglu(const std::string& mallReturnAddress);

    // The snapshot that covers the page while Alipay pays (null when none).
    GtkWidget* paymentCover() const { return paymentCover_; }
    void removePaymentCover();
    // Loads a payment or login result address; an address that is not a
    // valid absolute address loads nothing (and is logged).
    void loadResultAddress(const std::string& address, const char* what);

private:
    PageFeatures& page_;
    GtkWidget* paymentCover_ = nullptr;  // in the page overlay while shown
};

}  // namespace velmora
