/*
 * Converts a session's model, effort and mode between three forms: the enums, the client's option
 * list and agy's command-line arguments. The models come from running `agy models`, whose output
 * is parsed into models with effort variants. ModelList keeps that result, so one process run
 * serves later readers. Both the option list and the arguments take the models as a span, which
 * may be empty while nothing is loaded; the arguments then carry the effort in place of a model.
 */
#include "agy/options.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "base/errno_text.h"
#include "base/log.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/environment.h"
#include "platform/process.h"

namespace agy {

namespace {

constexpr const char* log_target = "qm_agy::agy";

struct ModeRow {
    std::string_view id, name, description;
};

// Indexed by the numeric value of AgyMode, so the rows must stay in the order of the enum: Plan is
// 3 and finds the fourth row. A new mode needs its row at the same position.
constexpr ModeRow mode_rows[] = {
    {"ask", "Ask", "Asks before actions that need approval"},
    {"accept-edits", "Accept edits", "Edits files without asking"},
    {"auto", "Auto", "agy decides what needs approval"},
    {"plan", "Plan", "Reads and plans; changes nothing"},
    {"full-access", "Full access", "Runs every action without asking"},
};

const ModeRow& row(AgyMode mode) { return mode_rows[static_cast<int>(mode)]; }

// Goes by the prefix of the id alone; the result is only shown, as the model's description in the
// option list.
std::string_view maker_of(std::string_view id) {
    if (id.starts_with("gemini")) return "Google";
    if (id.starts_with("claude")) return "Anthropic";
    if (id.starts_with("gpt")) return "OpenAI";
    return "In Antigravity";
}

base::Json select_option(std::string_view id, std::string_view name, std::string_view category,
                         std::string_view current, base::Json options) {
    base::Json out = base::Json::object();
    out["id"] = id;
    out["name"] = name;
    out["category"] = category;
    out["type"] = "select";
    out["currentValue"] = current;
    out["options"] = std::move(options);
    return out;
}

base::Json described_value(std::string_view value, std::string_view name, std::string_view description) {
    base::Json out = base::Json::object();
    out["value"] = value;
    out["name"] = name;
    out["description"] = description;
    return out;
}

// Needs at least one variant, since the last fallback is front(). The exact effort wins, then
// medium, then whichever agy listed first: with low and medium listed, High gives the medium one.
// A variant without an effort equals no Effort, so it can only be chosen as the first.
const ModelVariant& chosen_variant(const AgyModel& model, Effort effort) {
    for (const auto& variant : model.variants)
        if (variant.effort == effort) return variant;
    for (const auto& variant : model.variants)
        if (variant.effort == Effort::Medium) return variant;
    return model.variants.front();
}

}  // namespace

std::string_view effort_value(Effort effort) {
    switch (effort) {
        case Effort::Low:
            return "low";
        case Effort::Medium:
            return "medium";
        case Effort::High:
            return "high";
    }
    // Reached only by a value outside the enumerators; each named effort returns from the switch.
    return "medium";
}

std::string_view effort_name(Effort effort) {
    switch (effort) {
        case Effort::Low:
            return "Low";
        case Effort::Medium:
            return "Medium";
        case Effort::High:
            return "High";
    }
    return "Medium";
}

// Compares exactly, so "high" is found but "High" is not. An unknown value gives nullopt rather
// than a default, which leaves the decision to the caller.
std::optional<Effort> effort_from_value(std::string_view value) {
    for (Effort effort : all_efforts)
        if (effort_value(effort) == value) return effort;
    return std::nullopt;
}

std::string_view mode_id(AgyMode mode) { return row(mode).id; }
std::string_view mode_name(AgyMode mode) { return row(mode).name; }
std::string_view mode_description(AgyMode mode) { return row(mode).description; }

std::optional<AgyMode> mode_from_id(std::string_view id) {
    for (AgyMode mode : all_modes)
        if (mode_id(mode) == id) return mode;
    return std::nullopt;
}

// Groups the lines by id without effort suffix, keeping models and their variants in the order
// listed. The ids and names are handled as views and copied into strings only when stored.
std::vector<AgyModel> parse_model_listing(std::string_view output) {
    std::string text = base::lossy_utf8(output);
    std::vector<AgyModel> models;
    for (std::string_view line : base::split_lines(text)) {
        std::size_t tab = line.find('\t');
        // A line without a tab, such as a heading or a blank line, is no model entry.
        if (tab == std::string_view::npos) continue;
        std::string_view raw_id = base::trim_unicode_space(line.substr(0, tab));
        std::string_view raw_name = base::trim_unicode_space(line.substr(tab + 1));

        std::optional<Effort> effort;
        std::string_view id = raw_id, name = raw_name;
        for (Effort candidate : all_efforts) {
            std::string id_suffix = fmt::format("-{}", effort_value(candidate));
            std::string name_suffix = fmt::format(" ({})", effort_name(candidate));
            // Both columns must carry the same effort. "m-high" with "M (High)" becomes model "m",
            // name "M", effort High; "m-high" with plain "M" stays a model "m-high" without an
            // effort, so an id that merely ends that way is not cut.
            if (raw_id.ends_with(id_suffix) && raw_name.ends_with(name_suffix)) {
                effort = candidate;
                id = raw_id.substr(0, raw_id.size() - id_suffix.size());
                name = raw_name.substr(0, raw_name.size() - name_suffix.size());
                break;
            }
        }

        // The variant keeps the uncut id, because that is what option_args later hands back to
        // agy.
        ModelVariant variant{.effort = effort, .id = std::string(raw_id)};
        auto known = std::find_if(models.begin(), models.end(), [&](const AgyModel& m) { return m.id == id; });
        // Later lines of a known model add only a variant; the display name stays that of its
        // first line.
        if (known != models.end())
            known->variants.push_back(std::move(variant));
        else
            models.push_back({.id = std::string(id), .name = std::string(name), .variants = {std::move(variant)}});
    }
    return models;
}

std::vector<AgyModel> load_models(const std::filesystem::path& agy_path, std::chrono::milliseconds time_limit) {
    platform::ProcessSpec spec;
    spec.program = agy_path;
    spec.arguments = {"models"};
    spec.environment = platform::current_environment();
    spec.stdin_mode = platform::Stdio::Null;
    auto child = platform::ChildProcess::spawn(spec);
    if (!child) {
        QM_LOG_TO(log_target, base::log::Level::Warn, "agy models failed: {}", child.error());
        return {};
    }

    // Both streams are drained at once, so that a full pipe never stalls agy.
    std::string out, err;
    // The pipes, like the two strings, are declared before the threads that refer to them. Locals
    // are destroyed in reverse order, so on an early return the jthreads join before what they use
    // goes away.
    std::optional<platform::PipeReader> out_pipe = child->take_stdout();
    std::optional<platform::PipeReader> err_pipe = child->take_stderr();
    if (!out_pipe || !err_pipe) {
        (void)child->kill_group();
        QM_LOG_TO(log_target, base::log::Level::Warn, "agy models failed: its output could not be read");
        return {};
    }
    std::jthread out_reader, err_reader;
    try {
        out_reader = std::jthread([&] {
            // A failed read leaves the string empty, which is later parsed as a list without
            // models.
            if (auto read = out_pipe->read_to_end()) out = std::move(*read);
        });
        err_reader = std::jthread([&] {
            if (auto read = err_pipe->read_to_end()) err = std::move(*read);
        });
    } catch (const std::system_error& error) {
        // Killing the group closes the pipes, so a reader that did start ends.
        (void)child->kill_group();
        QM_LOG_TO(log_target, base::log::Level::Warn, "agy models failed: {}", base::errno_text(error.code().value()));
        return {};
    }
    auto status = child->wait_for(time_limit);
    // Must come before the joins: the readers run until end of file, and an agy still running past
    // the limit would hold its pipes open and keep them waiting.
    if (!status || !*status) (void)child->kill_group();
    // Only after both joins may this thread read `out` and `err`, which the readers write without
    // a lock.
    out_reader.join();
    err_reader.join();
    if (!status) {
        QM_LOG_TO(log_target, base::log::Level::Warn, "agy models failed: {}", status.error());
        return {};
    }
    // The outer result tells whether waiting worked, the inner one whether agy ended within the
    // limit.
    if (!*status) {
        QM_LOG_TO(log_target, base::log::Level::Warn, "agy models failed: it did not finish in time");
        return {};
    }
    if (!(*status)->success()) {
        std::string text = base::lossy_utf8(err);
        QM_LOG_TO(log_target, base::log::Level::Warn, "agy models failed: {}", base::trim_unicode_space(text));
        return {};
    }
    return parse_model_listing(out);
}

// The acquire load pairs with the release store in loading_first, so a thread that sees the flag
// set also sees the filled list. The list is not changed after that, so the pointer can be read
// without a lock for as long as the ModelList lives.
const std::vector<AgyModel>* ModelList::if_loaded() const {
    return m_loaded.load(std::memory_order_acquire) ? &m_models : nullptr;
}

const std::vector<AgyModel>& ModelList::loading_first() {
    // Concurrent callers block here until the one load is done. A failed load returns an empty
    // list and counts as loaded, so it is not tried again.
    std::call_once(m_once, [this] {
        m_models = load_models(m_agy_path, m_time_limit);
        // Set last, since if_loaded hands out the list as soon as it sees the flag.
        m_loaded.store(true, std::memory_order_release);
    });
    return m_models;
}

base::Json build_config_options(const SessionOptions& options, std::span<const AgyModel> models) {
    base::Json model_values = base::Json::array();
    // Present even when no models are loaded, so the list of choices is never empty.
    model_values.push_back(described_value("default", "Default", "agy's default model"));
    for (const auto& model : models) model_values.push_back(described_value(model.id, model.name, maker_of(model.id)));

    base::Json effort_values = base::Json::array();
    for (Effort effort : all_efforts) {
        base::Json value = base::Json::object();
        value["value"] = effort_value(effort);
        value["name"] = effort_name(effort);
        effort_values.push_back(std::move(value));
    }

    base::Json mode_values = base::Json::array();
    for (AgyMode mode : all_modes)
        mode_values.push_back(described_value(mode_id(mode), mode_name(mode), mode_description(mode)));

    base::Json out = base::Json::array();
    out.push_back(select_option("model", "Model", "model", options.model, std::move(model_values)));
    out.push_back(
        select_option("effort", "Effort", "thought_level", effort_value(options.effort), std::move(effort_values)));
    out.push_back(select_option("mode", "Mode", "mode", mode_id(options.mode), std::move(mode_values)));
    return out;
}

// An empty `models` gives the effort form. For example, the default options with no models and no
// skip yield just "--effort=medium".
std::vector<std::string> option_args(const SessionOptions& options, std::span<const AgyModel> models, bool skip) {
    std::vector<std::string> args;
    auto model = std::find_if(models.begin(), models.end(), [&](const AgyModel& m) { return m.id == options.model; });
    // The chosen variant's id already stands for an effort, so a model argument replaces the
    // effort argument. "default" normally matches no listed model and so takes the other branch.
    if (model != models.end() && !model->variants.empty())
        args.push_back("--model=" + chosen_variant(*model, options.effort).id);
    else
        args.push_back(fmt::format("--effort={}", effort_value(options.effort)));
    switch (options.mode) {
        case AgyMode::AcceptEdits:
        case AgyMode::Auto:
        case AgyMode::Plan:
            args.push_back(fmt::format("--mode={}", mode_id(options.mode)));
            break;
        // Ask adds no argument of its own, and FullAccess is expressed by the permission flag
        // below.
        case AgyMode::Ask:
        case AgyMode::FullAccess:
            break;
    }
    // `skip` lifts the permissions for one start whatever the mode is; the mode argument above is
    // still passed.
    if (skip || options.mode == AgyMode::FullAccess) args.emplace_back("--dangerously-skip-permissions");
    return args;
}

}  // namespace agy
