#include "stand_in_chromium_link.h"

// Lean: the full <windows.h> brings the old <winsock.h>, which <winsock2.h> replaces.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "stand_in_window_class.h"

namespace stand_in {

namespace {

constexpr UINT message_read = WM_APP + 1;  // lParam: a Delivery, the receiver's to delete
constexpr UINT frames_read = WM_APP + 2;   // the latest frames wait in `waiting_frames`
constexpr UINT link_closed = WM_APP + 3;   // wParam: the connection's number

struct Delivery {
    unsigned connection;
    DriverMessage message;
};

std::mutex sending;
SOCKET link_socket = INVALID_SOCKET;  // written on the opening thread only, under `sending`
unsigned connection = 0;              // the open connection's number; earlier ones are stale
HWND receiver = nullptr;
// Shared, so that a handler that opens the next link while it runs keeps itself alive.
std::shared_ptr<const LinkHandlers> handlers = std::make_shared<LinkHandlers>();

// The pictures come faster than a busy window paints them: only each view's latest one waits.
std::mutex frames;
std::map<std::int64_t, Delivery> waiting_frames;
bool frames_posted = false;

LRESULT CALLBACK receive(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == message_read) {
        std::unique_ptr<Delivery> delivery(reinterpret_cast<Delivery*>(lparam));
        const auto heard = handlers;
        if (delivery->connection == connection && heard->message) {
            heard->message(delivery->message);
        }
        return 0;
    }
    if (message == frames_read) {
        std::map<std::int64_t, Delivery> taken;
        {
            std::lock_guard lock(frames);
            taken.swap(waiting_frames);
            frames_posted = false;
        }
        const auto heard = handlers;
        for (auto& [view, delivery] : taken) {
            if (delivery.connection == connection && heard->message) {
                heard->message(delivery.message);
            }
        }
        return 0;
    }
    if (message == link_closed) {
        if (static_cast<unsigned>(wparam) != connection) return 0;
        const auto heard = handlers;
        close_link();
        if (heard->closed) heard->closed();
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

// A message-only window of the opening thread: what the reader posts to it runs there.
HWND make_receiver() {
    static const wchar_t* const name = L"StandInWebView2DriverLink";
    register_window_class(name, receive);
    return ::CreateWindowExW(0, name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, stand_in_module(),
                             nullptr);
}

struct ReaderStart {
    SOCKET socket;
    unsigned connection;
    HWND receiver;
};

class Reader {
  public:
    explicit Reader(SOCKET socket) : socket_(socket) {}

    std::optional<std::string> line() {
        for (;;) {
            const std::size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return line;
            }
            if (!fill()) return std::nullopt;
        }
    }

    std::optional<std::string> bytes(std::size_t count) {
        while (buffer_.size() < count) {
            if (!fill()) return std::nullopt;
        }
        std::string taken = buffer_.substr(0, count);
        buffer_.erase(0, count);
        return taken;
    }

  private:
    bool fill() {
        char chunk[65536];
        const int got = ::recv(socket_, chunk, sizeof chunk, 0);
        if (got <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    SOCKET socket_;
    std::string buffer_;
};

DWORD WINAPI read_link(void* parameter) {
    const std::unique_ptr<ReaderStart> start(static_cast<ReaderStart*>(parameter));
    Reader reader(start->socket);
    for (;;) {
        auto line = reader.line();
        if (!line) break;
        auto delivery = std::make_unique<Delivery>();
        delivery->connection = start->connection;
        delivery->message.fields = parse_object(*line);
        delivery->message.line = std::move(*line);
        const auto& fields = delivery->message.fields;
        if (fields && fields->has("bytes")) {
            const std::int64_t count = fields->integer("bytes", -1);
            if (count < 0) break;
            auto bytes = reader.bytes(static_cast<std::size_t>(count));
            if (!bytes) break;
            delivery->message.bytes = std::move(*bytes);
        }
        if (fields && fields->utf8("event") == "frame-image") {
            std::lock_guard lock(frames);
            const std::int64_t view = fields->integer("view");
            waiting_frames.insert_or_assign(view, std::move(*delivery));
            if (!frames_posted) {
                frames_posted = ::PostMessageW(start->receiver, frames_read, 0, 0) != FALSE;
            }
            continue;
        }
        if (::PostMessageW(start->receiver, message_read, 0,
                           reinterpret_cast<LPARAM>(delivery.get()))) {
            delivery.release();
        }
    }
    ::PostMessageW(start->receiver, link_closed, start->connection, 0);
    return 0;
}

}  // namespace

bool open_link(const std::string& address, LinkHandlers given) {
    close_link();
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) return false;
    if (receiver == nullptr) receiver = make_receiver();
    if (receiver == nullptr) return false;
    const std::size_t colon = address.rfind(':');
    if (colon == std::string::npos) return false;
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = ::htons(static_cast<u_short>(std::atoi(address.c_str() + colon + 1)));
    if (::inet_pton(AF_INET, address.substr(0, colon).c_str(), &target.sin_addr) != 1) {
        return false;
    }
    const SOCKET made = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (made == INVALID_SOCKET) return false;
    if (::connect(made, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        ::closesocket(made);
        return false;
    }
    // Input and answers are small and each waits for nothing after it.
    const BOOL no_delay = TRUE;
    ::setsockopt(made, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay),
                 sizeof no_delay);
    {
        std::lock_guard lock(sending);
        link_socket = made;
    }
    handlers = std::make_shared<const LinkHandlers>(std::move(given));
    ++connection;
    auto* start = new ReaderStart{made, connection, receiver};
    const HANDLE thread = ::CreateThread(nullptr, 0, read_link, start, 0, nullptr);
    if (thread == nullptr) {
        delete start;
        close_link();
        return false;
    }
    ::CloseHandle(thread);
    send_to_driver(JsonWriter().add("op", "hello").text());
    return true;
}

bool link_is_open() {
    std::lock_guard lock(sending);
    return link_socket != INVALID_SOCKET;
}

void send_to_driver(const std::string& line, std::string_view bytes) {
    std::lock_guard lock(sending);
    if (link_socket == INVALID_SOCKET) return;
    const std::string head = line + "\n";
    for (std::string_view part : {std::string_view(head), bytes}) {
        while (!part.empty()) {
            const int sent = ::send(link_socket, part.data(), static_cast<int>(part.size()), 0);
            if (sent <= 0) return;  // the reader hears of the broken connection
            part.remove_prefix(static_cast<std::size_t>(sent));
        }
    }
}

void close_link() {
    SOCKET closing = INVALID_SOCKET;
    {
        std::lock_guard lock(sending);
        std::swap(closing, link_socket);
    }
    if (closing == INVALID_SOCKET) return;
    // Whatever the old reader still posts belongs to a connection that is over.
    ++connection;
    ::shutdown(closing, SD_BOTH);
    ::closesocket(closing);
}

}  // namespace stand_in
