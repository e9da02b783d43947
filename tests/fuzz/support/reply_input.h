// A server reply made from fuzz input: the first line is the content type,
// the next byte the status (200 mostly), the rest the body.
#pragma once

#include "platform/http_client.h"
#include "support/fuzz_input.h"

namespace velmora::fuzz {

inline http::Response replyFrom(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    http::Response response;
    response.contentType = std::string(input.text("\n"));
    const uint8_t status = input.byte();
    response.status = status < 240 ? 200 : 200 + (status - 240) * 20;
    response.body = std::string(input.remaining());
    return response;
}

}  // namespace velmora::fuzz
