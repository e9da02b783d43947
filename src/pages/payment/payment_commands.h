#pragma once
// The payment and login commands of the script bridge (SetAlipayInfo,
// SetWxpayInfo, WXLogin, QQLogin). Each runs on the page's PagePayment
// (page_payment.h), which carries the page side of their flows: the Alipay
// order and its return page, the WeChat Pay request and its return page, the
// WeChat login request.
#include "pages/payment/payment_texts.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class BridgeCommandRegistry;

void registerPaymentCommands(BridgeCommandRegistry& registry);

}  // namespace velmora
