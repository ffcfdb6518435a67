/*
 * Draws Mermaid sources in one hidden web page shared by all diagrams and created at the first
 * request that the cache cannot answer. A request is entered under an id in the waiting map and
 * put in a queue; once the page has loaded, the queue is run as script calls, and each answer
 * comes back as a marked console line that names its id. The answer is cached and sent through a
 * oneshot channel to the task that the caller awaits. When the engine, the load or the page's
 * process fails, everything waiting is answered with that failure and the page is dropped, so the
 * next request starts a new one.
 */
#include "agent/reply/mermaid_page.h"

#include <deque>
#include <functional>
#include <unordered_map>

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>

#include "base/log.h"
#include "runtime/channel.h"
#include "ui/images_safe/picture_file.h"
#include "web_engine/engine.h"

namespace agent {
namespace {

// Must stay equal to the prefix that the page's script writes before its JSON; a console line
// without it is ignored.
constexpr std::string_view answer_mark = "qm-mermaid:";
constexpr std::size_t cache_limit = 256;
// Twice the natural size keeps a zoomed diagram sharp; a finer screen asks more.
constexpr double least_picture_scale = 2.0;

// Takes the finest of all screens, since a request does not say where its diagram will be shown:
// ratios of 1 and 1.5 give 2, while a screen at 3 gives 3.
double picture_scale() {
    double scale = least_picture_scale;
    for (const QScreen* screen : QGuiApplication::screens()) scale = std::max(scale, screen->devicePixelRatio());
    return scale;
}

// The page's script: renders one source at a time and answers on the console,
// which the page hears without any channel object.
const char* const page_html = R"(<!doctype html>
<html><head><meta charset="utf-8"><script src="qrc:/quillmarch/mermaid/mermaid.min.js"></script></head>
<body><script>
let serial = 0;
// The natural size as the program reads it from the start tag: width and
// height in px, else the viewBox.
function naturalSize(root) {
  const px = (v) => /^\s*[0-9.]+\s*(px)?\s*$/.test(v || '') ? parseFloat(v) : NaN;
  const w = px(root.getAttribute('width')), h = px(root.getAttribute('height'));
  if (w > 0 && h > 0) return [w, h];
  const box = (root.getAttribute('viewBox') || '').split(/[ ,]+/).filter((p) => p !== '').map(Number);
  if (box.length === 4 && box[2] > 0 && box[3] > 0) return [box[2], box[3]];
  return null;
}
// The browser draws every part of the diagram, its edges and their arrow
// heads included, which the program's own SVG renderer leaves out; the
// picture goes back as PNG at `scale` pixels a px, no side above `largest`.
async function rasterise(svg, scale, largest) {
  const doc = new DOMParser().parseFromString(svg, 'image/svg+xml');
  const root = doc.documentElement;
  const size = naturalSize(root);
  if (!size) return null;
  const s = Math.min(scale, largest / Math.max(size[0], size[1]));
  const cw = Math.max(1, Math.round(size[0] * s)), ch = Math.max(1, Math.round(size[1] * s));
  root.setAttribute('width', String(size[0]));
  root.setAttribute('height', String(size[1]));
  root.style.maxWidth = '';
  const picture = new Image();
  picture.src = 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(new XMLSerializer().serializeToString(doc));
  await picture.decode();
  const canvas = document.createElement('canvas');
  canvas.width = cw;
  canvas.height = ch;
  canvas.getContext('2d').drawImage(picture, 0, 0, cw, ch);
  const url = canvas.toDataURL('image/png');
  return url.substring(url.indexOf(',') + 1);
}
window.qmRender = async function (id, source, dark, scale, largest) {
  let answer;
  try {
    // Labels as SVG text, so the SVG stands on its own wherever it is drawn.
    mermaid.initialize({startOnLoad: false, securityLevel: 'strict', theme: dark ? 'dark' : 'default',
                        htmlLabels: false, flowchart: {htmlLabels: false}});
    const drawn = await mermaid.render('qm-diagram-' + (++serial), source);
    answer = {id: id, svg: drawn.svg};
    try {
      const png = await rasterise(drawn.svg, scale, largest);
      if (png) answer.png = png;
    } catch (e) {
      answer.pngError = String((e && e.message) || e);
    }
  } catch (e) {
    answer = {id: id, error: String((e && e.message) || e)};
  }
  console.log('qm-mermaid:' + JSON.stringify(answer));
};
</script></body></html>)";

// A drawing not yet handed to the page. The scale is the one that went into the cache key, so a
// screen change while it is queued does not put the two out of step.
struct Request {
    std::uint64_t id = 0;
    std::string source;
    bool dark = false;
    double scale = least_picture_scale;
};

// Between `render` and the sending, a request stands in both `m_queue` and `m_waiting`; after that
// only in `m_waiting`, until its answer or a failure. The object has to be owned by a
// `shared_ptr`, because the page's hooks find it through `weak_from_this`.
class MermaidPage final : public MermaidRenderer, public std::enable_shared_from_this<MermaidPage> {
public:
    runtime::Task<MermaidOutcome> render(std::string source, bool dark, runtime::App& app) override {
        const double scale = picture_scale();
        // Mode and scale are mixed in, so that the same source in the other theme or for a finer
        // screen gets an entry of its own.
        const std::size_t key =
            std::hash<std::string>{}(source) ^ (dark ? 0x9e3779b97f4a7c15ull : 0) ^ (std::hash<double>{}(scale) << 1);
        // Different sources can share a hash, so the stored source is compared before its outcome
        // is used.
        if (auto cached = m_cache.find(key); cached != m_cache.end() && cached->second.first == source) {
            // Copied out, because the entry may be replaced or cleared before the spawned task
            // runs.
            MermaidOutcome outcome = cached->second.second;
            return app.spawn([outcome = std::move(outcome)]() mutable -> runtime::Task<MermaidOutcome> {
                co_return std::move(outcome);
            });
        }
        auto [sender, receiver] = runtime::oneshot_channel<MermaidOutcome>();
        const std::uint64_t id = ++m_next_id;
        // Entered before `start`, which can fail at once and then answers only what is in the map.
        // The source is copied here and moved into the queue on the next line, so the two lines
        // cannot change places.
        m_waiting.emplace(id, Waiting{key, source, std::move(sender)});
        m_queue.push_back({id, std::move(source), dark, scale});
        start();
        return app.spawn([receiver = std::move(receiver)]() mutable -> runtime::Task<MermaidOutcome> {
            std::optional<MermaidOutcome> outcome = co_await receiver.recv();
            // An empty result means that no answer was sent, which the caller sees as an abnormal
            // end.
            co_return outcome ? std::move(*outcome) : MermaidOutcome{MermaidAbnormalEnd{}};
        });
    }

private:
    // Keeps the key and source beside the sender, so that the answer can be cached when it
    // arrives.
    struct Waiting {
        std::size_t key = 0;
        std::string source;
        runtime::OneshotSender<MermaidOutcome> answer;
    };

    void start() {
        // With a page that is still loading the request just stays queued, and `loaded` sends it
        // later.
        if (m_page) {
            if (m_loaded) send_queued();
            return;
        }
        // The engine is loaded at the first diagram, not before.
        auto engine = web_engine::engine();
        // The failure is not remembered here: the waiting requests are answered, and the next one
        // asks for the engine again.
        if (!engine) {
            QM_WARN("the diagram page has no engine: {}", engine.error().with_causes());
            fail_all(MermaidError{std::string(mermaid_start_failure)});
            return;
        }
        // This object owns the page and the page holds the hooks, so a strong pointer in them
        // would be a cycle that keeps both alive.
        std::weak_ptr<MermaidPage> weak = weak_from_this();
        // Only the bundled script and the page itself load, and the page
        // answers on its console.
        web_engine::ScriptPageHooks hooks{
            .console_message =
                [weak](const QString& message) {
                    if (!message.startsWith(QString::fromUtf8(answer_mark.data(), qsizetype(answer_mark.size()))))
                        return;
                    if (auto self = weak.lock()) self->heard(message);
                },
            .load_finished =
                [weak](bool ok) {
                    if (auto self = weak.lock()) self->loaded(ok);
                },
            .renderer_ended =
                [weak] {
                    if (auto self = weak.lock()) self->ended();
                }};
        m_page = (*engine)->make_script_page(QString::fromUtf8(page_html), QUrl("qrc:/quillmarch/mermaid/page.html"),
                                             std::move(hooks));
    }

    void loaded(bool ok) {
        // Once the page has loaded, a further load signal changes nothing.
        if (m_loaded) return;
        if (!ok) {
            QM_WARN("the diagram page did not load");
            fail_all(MermaidError{std::string(mermaid_start_failure)});
            return;
        }
        // From here on `start` sends new requests straight away instead of leaving them for this
        // function.
        m_loaded = true;
        send_queued();
    }

    // Sends everything queued without waiting for answers in between. That works because answers
    // are matched by id and not by order.
    void send_queued() {
        while (!m_queue.empty()) {
            Request request = std::move(m_queue.front());
            m_queue.pop_front();
            // The source goes in as a JSON string, so no text of it is read as script.
            const QString source = QString::fromUtf8(request.source.data(), qsizetype(request.source.size()));
            // A JSON document holds an array or object at its top, so the string is wrapped in an
            // array and the script takes element 0: the source `a"b` becomes `["a\"b"]`.
            const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{source}).toJson(QJsonDocument::Compact));
            m_page->run_script(QString("window.qmRender(%1, %2[0], %3, %4, %5);")
                                   .arg(request.id)
                                   .arg(literal, request.dark ? "true" : "false")
                                   .arg(request.scale)
                                   .arg(ui::reduced_picture_side));
        }
    }

    void heard(const QString& message) {
        const QJsonObject answer =
            QJsonDocument::fromJson(message.mid(qsizetype(answer_mark.size())).toUtf8()).object();
        // JSON numbers are read as doubles, exact for ids up to 2^53. Text that does not parse
        // gives an empty object and so id 0, which is never waiting, because ids start at 1.
        const auto id = std::uint64_t(answer.value("id").toDouble());
        auto it = m_waiting.find(id);
        // The request was already answered, for instance by `fail_all`, so a late answer is
        // dropped.
        if (it == m_waiting.end()) return;
        Waiting waiting = std::move(it->second);
        m_waiting.erase(it);
        // Assumes an error until an SVG is found; the message is the text the script caught.
        MermaidOutcome outcome = MermaidError{answer.value("error").toString().toStdString()};
        if (answer.contains("svg")) {
            MermaidSvg drawn{answer.value("svg").toString().toStdString()};
            // A missing "png" decodes to an empty array, which makes `diagram_state_of` fall back
            // to the SVG.
            drawn.png = QByteArray::fromBase64(answer.value("png").toString().toLatin1());
            // Without its bitmap the diagram is still shown, only without its edges.
            if (drawn.png.isEmpty())
                QM_WARN("the diagram page gave no bitmap: {}", answer.value("pngError").toString().toStdString());
            outcome = std::move(drawn);
        }
        // A long session draws many diagrams; the cache starts over past its bound.
        if (m_cache.size() >= cache_limit) m_cache.clear();
        // Stores a copy before the outcome is moved to the waiter. Mermaid's own errors are cached
        // too, so a faulty source is not drawn again, while failures from `fail_all` never come
        // through here and are tried anew. As the size is checked before inserting, at most 256
        // entries are held.
        m_cache.insert_or_assign(waiting.key, std::pair{waiting.source, outcome});
        waiting.answer.send(std::move(outcome));
    }

    void ended() {
        QM_WARN("the diagram page's process ended");
        fail_all(MermaidAbnormalEnd{});
    }

    // The page is dropped after the current event, not inside its own signal.
    void fail_all(const MermaidOutcome& outcome) {
        // The waiters are moved to a local map first, so the members are already reset while the
        // answers go out. The `clear` is needed because a moved-from map has no specified content.
        std::unordered_map<std::uint64_t, Waiting> waiting = std::move(m_waiting);
        m_waiting.clear();
        m_queue.clear();
        for (auto& [id, w] : waiting) w.answer.send(outcome);
        m_loaded = false;
        // `release` empties `m_page` at once, so the next `start` builds a fresh page even though
        // the old one is deleted later. The application object is the context of the queued call,
        // so the deletion does not depend on this object still existing.
        if (m_page)
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [page = m_page.release()] { delete page; }, Qt::QueuedConnection);
    }

    std::unique_ptr<web_engine::ScriptPage> m_page;
    // True only while `m_page` is set and has reported a good load; `fail_all` resets both
    // together.
    bool m_loaded = false;
    std::uint64_t m_next_id = 0;
    std::deque<Request> m_queue;
    std::unordered_map<std::uint64_t, Waiting> m_waiting;
    // The source is kept next to its outcome to tell apart sources whose keys collide.
    std::unordered_map<std::size_t, std::pair<std::string, MermaidOutcome>> m_cache;
};

}  // namespace

// Costs little to call early, since neither the engine nor the page is touched before the first
// `render`.
std::shared_ptr<MermaidRenderer> make_mermaid_page() { return std::make_shared<MermaidPage>(); }

}  // namespace agent
