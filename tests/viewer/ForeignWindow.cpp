/*
 * Drives a window of another process over a plain XCB connection, by looking it up through its
 * process id and sending it synthetic events. The constructor connects and fetches the atoms,
 * waitShown() stores the pid and the window it finds, and the input methods use that stored
 * window. They do nothing without a connection or before a window was found, so waitShown() has to
 * succeed first. Each of them looks the window up again before sending, and flushes at the end
 * without waiting for the other program to react.
 */
#include "ForeignWindow.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace pyxtest {

namespace {

constexpr xcb_keysym_t kKeysymQ = 0x0071;  // "q"

// Owns a reply that XCB allocated with malloc and leaves to the caller to free. A null reply is
// fine, since free() ignores null; a copy would free the same reply twice, so copying is deleted.
template <typename Reply>
struct Freed {
    Reply* reply;
    explicit Freed(Reply* r) : reply(r) {}
    ~Freed() { std::free(reply); }
    Freed(const Freed&) = delete;
    Freed& operator=(const Freed&) = delete;
};

}  // namespace

struct ForeignWindow::pImpl {
    // Null means there is no usable server; the public methods test this before they send
    // anything.
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_window_t window = 0;  // found by waitShown()
    std::int64_t pid = 0;     // whose window it is
    xcb_atom_t wm_pid = 0;
    xcb_atom_t wm_protocols = 0;
    xcb_atom_t wm_delete = 0;

    // The 0 (only_if_exists) makes the server create a name it does not know yet, so XCB_ATOM_NONE
    // comes back only when the request itself failed.
    xcb_atom_t atom(const char* name) {
        const xcb_intern_atom_cookie_t cookie =
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
        Freed<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
        return reply.reply ? reply.reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    // Reads one 32-bit CARDINAL. A window without the property, or one destroyed meanwhile, yields
    // no 4-byte value and counts as not owned.
    bool ownedBy(xcb_window_t w, std::int64_t pid) {
        const xcb_get_property_cookie_t cookie =
            xcb_get_property(connection, 0, w, wm_pid, XCB_ATOM_CARDINAL, 0, 1);
        Freed<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
        if (!reply.reply || xcb_get_property_value_length(reply.reply) != 4) {
            return false;
        }
        std::uint32_t value = 0;
        std::memcpy(&value, xcb_get_property_value(reply.reply), sizeof value);
        return value == static_cast<std::uint32_t>(pid);
    }

    bool viewable(xcb_window_t w) {
        Freed<xcb_get_window_attributes_reply_t> reply(xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, w), nullptr));
        return reply.reply && reply.reply->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // Looks only at direct children of the root, which the server lists from bottom to top, so
    // with several matches the lowest one wins. Returns 0 when none matches.
    xcb_window_t find(std::int64_t pid) {
        Freed<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr));
        if (!tree.reply) {
            return 0;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree.reply);
        const int n = xcb_query_tree_children_length(tree.reply);
        for (int i = 0; i < n; ++i) {
            if (ownedBy(children[i], pid) && viewable(children[i])) {
                return children[i];
            }
        }
        return 0;
    }

    // The program's window as it is now: a window of its that was viewable
    // only for a moment when it was first looked for (a panel mapped and
    // hidden again while the window set itself up) takes no input.
    void refresh() {
        if (pid != 0) {
            // When nothing is viewable right now, the window found earlier stays in place.
            if (const xcb_window_t now = find(pid)) {
                window = now;
            }
        }
    }

    // The mapping is a flat table with a row of `per` keysyms for each keycode. With min_keycode 8
    // and per 7, a match at index 115 is k = 16, j = 3, so keycode 24. The column is dropped: a
    // keysym reached only with Shift gives its key, not the modifier. Returns 0 when no key has
    // the keysym.
    xcb_keycode_t keycodeOf(xcb_keysym_t keysym) {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        Freed<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
            connection,
            xcb_get_keyboard_mapping(connection, setup->min_keycode,
                                     static_cast<std::uint8_t>(count)),
            nullptr));
        if (!map.reply) {
            return 0;
        }
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.reply);
        const int per = map.reply->keysyms_per_keycode;
        for (int k = 0; k < count; ++k) {
            for (int j = 0; j < per; ++j) {
                if (syms[k * per + j] == keysym) {
                    return static_cast<xcb_keycode_t>(setup->min_keycode + k);
                }
            }
        }
        return 0;
    }

    // Only queues the event; the caller flushes. A sent event does not touch the server's own
    // keyboard state, so the modifiers have to travel in `state`.
    void key(std::uint8_t type, xcb_keycode_t code, std::uint16_t state) {
        xcb_key_press_event_t event{};
        event.response_type = type;
        event.detail = code;
        event.root = root;
        event.event = window;
        event.child = XCB_WINDOW_NONE;
        event.state = state;
        event.same_screen = 1;
        event.time = XCB_CURRENT_TIME;
        xcb_send_event(
            connection, 0, window,
            type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
            reinterpret_cast<const char*>(&event));
    }
};

ForeignWindow::ForeignWindow() : pimpl(std::make_unique<pImpl>()) {
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
    // xcb_connect() returns an object even on failure, and that too must be released with
    // xcb_disconnect().
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    pimpl->connection = c;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Steps to the screen named by the display string: ":0.1" gives screen_number 1, so one step.
    for (int i = 0; i < screen_number && it.rem > 0; ++i) {
        xcb_screen_next(&it);
    }
    pimpl->root = it.data->root;
    pimpl->wm_pid = pimpl->atom("_NET_WM_PID");
    pimpl->wm_protocols = pimpl->atom("WM_PROTOCOLS");
    pimpl->wm_delete = pimpl->atom("WM_DELETE_WINDOW");
}

ForeignWindow::~ForeignWindow() {
    if (pimpl->connection) {
        xcb_disconnect(pimpl->connection);
    }
}

bool ForeignWindow::connected() const {
    return pimpl->connection != nullptr;
}

bool ForeignWindow::waitShown(std::int64_t pid, int msec) {
    if (!pimpl->connection) {
        return false;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(msec);
    pimpl->pid = pid;
    for (;;) {
        // The search comes before the deadline check, so even msec 0 looks once. After a timeout
        // the stored window is 0, which turns the input methods into no-ops.
        pimpl->window = pimpl->find(pid);
        if (pimpl->window != 0) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ForeignWindow::pressCtrlQ() {
    if (!pimpl->connection || pimpl->window == 0) {
        return;
    }
    pimpl->refresh();
    // Qt takes a sent key event with the modifiers given in it, and acts on a
    // shortcut only in the window that has the focus.
    xcb_set_input_focus(pimpl->connection, XCB_INPUT_FOCUS_POINTER_ROOT, pimpl->window,
                        XCB_CURRENT_TIME);
    const xcb_keycode_t q = pimpl->keycodeOf(kKeysymQ);
    pimpl->key(XCB_KEY_PRESS, q, XCB_MOD_MASK_CONTROL);
    // The release carries Control as well, because X reports the modifiers as they were just
    // before the event, with Ctrl still held.
    pimpl->key(XCB_KEY_RELEASE, q, XCB_MOD_MASK_CONTROL);
    xcb_flush(pimpl->connection);
}

void ForeignWindow::pressKeys(std::initializer_list<std::uint32_t> keysyms) {
    if (!pimpl->connection || pimpl->window == 0) {
        return;
    }
    pimpl->refresh();
    xcb_set_input_focus(pimpl->connection, XCB_INPUT_FOCUS_POINTER_ROOT, pimpl->window,
                        XCB_CURRENT_TIME);
    for (const std::uint32_t keysym : keysyms) {
        const xcb_keycode_t code = pimpl->keycodeOf(keysym);
        pimpl->key(XCB_KEY_PRESS, code, 0);
        pimpl->key(XCB_KEY_RELEASE, code, 0);
    }
    xcb_flush(pimpl->connection);
}

void ForeignWindow::close() {
    if (!pimpl->connection || pimpl->window == 0) {
        return;
    }
    pimpl->refresh();
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = pimpl->window;
    event.type = pimpl->wm_protocols;
    event.data.data32[0] = pimpl->wm_delete;
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the message to the client that created the
    // window. It is a request to close, which that program handles in its own time.
    xcb_send_event(pimpl->connection, 0, pimpl->window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(pimpl->connection);
}

}  // namespace pyxtest
