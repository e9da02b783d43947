#pragma once
// Hosts the page policies recognise in addresses. Where no real value is
// known the default sits on a reserved ".example" name, so it matches no
// real address until a deployment puts the real host here. An empty host
// disables its rule (an empty text is never contained in an address).
#include <string_view>

namespace velmora::page_hosts {

// Outside web customer-chat service: its pages open in the desktop browser.
inline constexpr std::string_view kCustomerChatHost = "customer-chat.example";
// Marker host of the bank's secure keyboard: a request for it shows the keyboard.
inline constexpr std::string_view kSecureKeyboardHost = "secure-keyboard.example";
// QQ business-chat service and URL shortener: links to them load in the page
// itself even when they ask for a new window.
inline constexpr std::string_view kQqBusinessChatHost = "qq-business-chat.example";
// The QQ business-chat variant the popup page also hands off.
inline constexpr std::string_view kQqBusinessChatHostVariant = "qq-business-chat-alt.example";
inline constexpr std::string_view kUrlShortenerHost = "short-link.example";
// WeChat open platform: its authorisation page is intercepted.
inline constexpr std::string_view kWeChatOpenPlatformHost = "open.weixin.qq.com";
// WAP mall whose WeChat payment page is intercepted; its payment return page
// lives on the same host.
inline constexpr std::string_view kWapMallHost = "wap-mall.example";

}  // namespace velmora::page_hosts
