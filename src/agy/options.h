#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace agy {

enum class Effort { Low, Medium, High };
inline constexpr Effort all_efforts[] = {Effort::Low, Effort::Medium, Effort::High};
// "low", "medium", "high".
std::string_view effort_value(Effort effort);
// "Low", "Medium", "High".
std::string_view effort_name(Effort effort);
std::optional<Effort> effort_from_value(std::string_view value);

enum class AgyMode { Ask, AcceptEdits, Auto, Plan, FullAccess };
inline constexpr AgyMode all_modes[] = {AgyMode::Ask, AgyMode::AcceptEdits, AgyMode::Auto, AgyMode::Plan,
                                        AgyMode::FullAccess};
std::string_view mode_id(AgyMode mode);
std::string_view mode_name(AgyMode mode);
std::string_view mode_description(AgyMode mode);
std::optional<AgyMode> mode_from_id(std::string_view id);

struct SessionOptions {
    // "default" lets agy choose; otherwise the id of a listed model.
    std::string model = "default";
    Effort effort = Effort::Medium;
    AgyMode mode = AgyMode::Ask;
};

struct ModelVariant {
    std::optional<Effort> effort;
    // The full model id as agy listed it.
    std::string id;
    friend bool operator==(const ModelVariant&, const ModelVariant&) = default;
};

struct AgyModel {
    // Without an effort suffix.
    std::string id;
    std::string name;
    // At least one, in agy's order.
    std::vector<ModelVariant> variants;
    friend bool operator==(const AgyModel&, const AgyModel&) = default;
};

// The models of the output of `agy models`, one "id<TAB>name" a line; the
// variants of one model differ only by an effort suffix.
std::vector<AgyModel> parse_model_listing(std::string_view output);

// Runs `agy models` and reads its list. Never fails: a program that cannot be
// started, fails, or does not finish within `time_limit` gives no models and
// a warning in the log.
std::vector<AgyModel> load_models(const std::filesystem::path& agy_path,
                                  std::chrono::milliseconds time_limit = std::chrono::seconds(60));

// The models agy offers, loaded at most once per process on first need.
// Callers that must not wait ask whether it is loaded; the others wait for
// the one load, whichever thread runs it.
class ModelList {
public:
    explicit ModelList(std::filesystem::path agy_path, std::chrono::milliseconds time_limit = std::chrono::seconds(60))
        : m_agy_path(std::move(agy_path)), m_time_limit(time_limit) {}

    // The list when it is loaded, else null; never waits.
    const std::vector<AgyModel>* if_loaded() const;
    const std::vector<AgyModel>& loading_first();

private:
    std::filesystem::path m_agy_path;
    std::chrono::milliseconds m_time_limit;
    std::once_flag m_once;
    std::atomic<bool> m_loaded{false};
    std::vector<AgyModel> m_models;
};

// The three config options (model, effort, mode) of a session in the
// protocol's form.
base::Json build_config_options(const SessionOptions& options, std::span<const AgyModel> models);

// The arguments that give agy a session's options: one model-or-effort
// argument, the mode, and the permission skip.
std::vector<std::string> option_args(const SessionOptions& options, std::span<const AgyModel> models, bool skip);

}  // namespace agy
