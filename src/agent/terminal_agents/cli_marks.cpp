#include "agent/terminal_agents/cli_marks.h"

#include "base/json.h"
#include "base/log.h"
#include "store/settings.h"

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

void write_cli_mark(const store::StoreHandle& store, std::int64_t chat_id, std::optional<std::uint64_t> mark) {
    CliMarks marks = read_cli_marks(store);
    const std::string key = std::to_string(chat_id);
    if (mark)
        marks[key] = *mark;
    else
        marks.erase(key);
    base::Json object = base::Json::object();
    for (const auto& [name, count] : marks) object[name] = count;
    if (auto written = store::set_setting(store, cli_marks_key, object); !written)
        QM_WARN("keeping a session's mark: {}", written.error().with_causes());
}

bool has_cli_mark(const store::StoreHandle& store, std::int64_t chat_id) {
    return read_cli_marks(store).contains(std::to_string(chat_id));
}

}  // namespace agent
