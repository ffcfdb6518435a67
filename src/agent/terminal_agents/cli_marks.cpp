#include "agent/terminal_agents/cli_marks.h"

#include "base/json.h"
#include "base/log.h"
#include "store/settings.h"
#include "store/writer_lane.h"

namespace agent {

CliMarks parse_cli_marks(std::string_view text) {
    auto value = base::parse_json(text);
    if (!value || !value->is_object()) return {};
    CliMarks marks;
    for (const auto& [name, count] : value->items()) {
        // Only whole numbers from 0 up: a sign, a fraction or an exponent spoils the setting.
        if (!count.is_number_unsigned()) return {};
        marks[name] = count.get<std::uint64_t>();
    }
    return marks;
}

CliMarks read_cli_marks(const store::StoreHandle& store) {
    auto text = store::get_setting(store, cli_marks_key);
    return text ? parse_cli_marks(*text) : CliMarks{};
}

namespace {

base::Json marks_with(const store::StoreHandle& store, std::int64_t chat_id, std::optional<std::uint64_t> mark) {
    CliMarks marks = read_cli_marks(store);
    const std::string key = std::to_string(chat_id);
    if (mark)
        marks[key] = *mark;
    else
        marks.erase(key);
    base::Json object = base::Json::object();
    for (const auto& [name, count] : marks) object[name] = count;
    return object;
}

}  // namespace

void write_cli_mark(const store::StoreHandle& store, std::int64_t chat_id, std::optional<std::uint64_t> mark) {
    if (auto written = store::set_setting(store, cli_marks_key, marks_with(store, chat_id, mark)); !written)
        QM_WARN("keeping a session's mark: {}", written.error().with_causes());
}

void write_cli_mark(runtime::App& app, const store::StoreHandle& store, std::int64_t chat_id,
                    std::optional<std::uint64_t> mark) {
    base::Json marks = marks_with(store, chat_id, mark);
    // The whole setting goes each time: the next mark, read from the cache
    // before this one is stored, starts from it, and the latest write holds
    // them all.
    store::remember_setting(store, cli_marks_key, base::to_json_text(marks));
    store::write_latest_in_background(app, store, std::string(cli_marks_key), "keeping a session's mark",
                                      [marks = std::move(marks)](const store::StoreHandle& s) {
                                          return store::set_setting(s, cli_marks_key, marks);
                                      });
}

bool has_cli_mark(const store::StoreHandle& store, std::int64_t chat_id) {
    return read_cli_marks(store).contains(std::to_string(chat_id));
}

}  // namespace agent
