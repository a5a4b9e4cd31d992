#pragma once

// Replies from our own X connection. xcb hands the caller both a reply and, on failure, an error; both are
// released here, so an error never lingers and never reaches anyone else's handler.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace quarnel::platform::x11 {

// An X reply freed with its owner.
template <class Reply>
struct Owned {
    Reply* reply = nullptr;
    ~Owned() { std::free(reply); }
    Reply* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

// [main thread] Waits for the reply to `cookie`; an empty one when the request failed.
template <class Reply, class Cookie, class Fetch>
Owned<Reply> fetch(xcb_connection_t* c, Cookie cookie, Fetch fetchReply) {
    xcb_generic_error_t* error = nullptr;
    Owned<Reply> out{fetchReply(c, cookie, &error)};
    std::free(error);
    return out;
}

// [main thread] The atom of that name, made when missing; XCB_ATOM_NONE when the request failed.
inline xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    const auto cookie = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    const auto reply = fetch<xcb_intern_atom_reply_t>(c, cookie, xcb_intern_atom_reply);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

} // namespace quarnel::platform::x11
