/*
 * Compares each address a page asks for with the origin it started on and lets it through or turns
 * it away. The start origin has to come from start_origin_of, since on_navigation compares text
 * exactly. Refused addresses and those of new windows go into a channel, which open_outside_links
 * drains, passing on only web addresses.
 */
#include "webview/navigation.h"

#include <QUrl>

#include "gui/services.h"

namespace webview {

std::string_view origin_of(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    const std::size_t from = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    const std::size_t end = url.find_first_of("/?#", from);
    return end == std::string_view::npos ? url : url.substr(0, end);
}

std::string start_origin_of(std::string_view url) {
    QUrl parsed(QString::fromUtf8(url.data(), qsizetype(url.size())));
    // An address without a host, such as "about:blank", has no port or host to normalise and is
    // cut as written.
    if (!parsed.isValid() || parsed.host().isEmpty()) return std::string(origin_of(url));
    const QString scheme = parsed.scheme().toLower();
    if ((scheme == "http" && parsed.port() == 80) || (scheme == "https" && parsed.port() == 443)) parsed.setPort(-1);
    // QUrl lowers the host and the scheme itself.
    const std::string canonical = parsed.toString(QUrl::FullyEncoded).toStdString();
    return std::string(origin_of(canonical));
}

bool on_navigation(std::string_view start_origin, std::string url, runtime::Sender<std::string>& refused) {
    if (origin_of(url) == start_origin) return true;
    if (url.size() >= 6 && url.starts_with("about:")) return true;
    (void)refused.send(std::move(url));
    return false;
}

void on_new_window(std::string url, runtime::Sender<std::string>& refused) { (void)refused.send(std::move(url)); }

bool opens_outside(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

runtime::Task<void> open_outside_links(runtime::Receiver<std::string> refused, runtime::App& app) {
    for (;;) {
        std::optional<std::string> url = co_await refused.recv();
        if (!url) co_return;
        // Mail, file, data and script addresses never leave the program.
        if (!opens_outside(*url)) continue;
        app.update([&](runtime::App& app) {
            const QUrl target(QString::fromStdString(*url));
            // Whether the desktop manages to open it is its own affair.
            (void)gui::services(app).desktop->open_url(target);
        });
    }
}

}  // namespace webview
