#include "workspace/usage_view/prices.h"

#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <set>
#include <vector>

#include <QString>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/text.h"
#include "github/http.h"
#include "platform/fd_io.h"
#include "platform/replace_file.h"
#include "runtime/own_resources.h"

namespace workspace {

namespace {

using Json = nlohmann::json;

// What each open object or array of a stored list stands for, so that a key
// repeated inside a record is refused while a repeated model name is not.
enum class Role : std::uint8_t { PricesObject, PricesArray, Models, PriceObject, PriceArray, Other };

struct Frame {
    Role role = Role::Other;
    std::set<std::string> keys;
    std::string key;
    std::size_t index = 0;
};

struct DuplicateCheck {
    std::vector<Frame> stack;
    bool duplicate = false;

    Role child_role(bool object) const {
        if (stack.empty()) return object ? Role::PricesObject : Role::PricesArray;
        const Frame& parent = stack.back();
        switch (parent.role) {
            case Role::PricesObject:
                return parent.key == "models" ? Role::Models : Role::Other;
            case Role::PricesArray:
                return parent.index == 1 ? Role::Models : Role::Other;
            case Role::Models:
                return object ? Role::PriceObject : Role::PriceArray;
            case Role::PriceObject:
            case Role::PriceArray:
            case Role::Other:
                break;
        }
        return Role::Other;
    }

    void value_done() {
        if (!stack.empty()) ++stack.back().index;
    }

    bool operator()(int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
                stack.push_back({.role = child_role(true), .keys = {}, .key = {}, .index = 0});
                break;
            case Json::parse_event_t::array_start:
                stack.push_back({.role = child_role(false), .keys = {}, .key = {}, .index = 0});
                break;
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end:
                if (!stack.empty()) stack.pop_back();
                value_done();
                break;
            case Json::parse_event_t::key: {
                if (stack.empty()) break;
                Frame& top = stack.back();
                top.key = parsed.get<std::string>();
                if (top.role == Role::PricesObject || top.role == Role::PriceObject) {
                    if (!top.keys.insert(top.key).second) duplicate = true;
                }
                break;
            }
            case Json::parse_event_t::value:
                value_done();
                break;
        }
        return true;
    }
};

std::optional<double> number_of(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

// A cache price: absent or null is none; anything but a number refuses the list.
bool optional_price(const Json& value, std::optional<double>& out) {
    if (value.is_null()) return true;
    out = number_of(value);
    return out.has_value();
}

std::optional<Price> price_of(const Json& value) {
    Price price;
    if (value.is_array()) {
        if (value.size() != 4) return std::nullopt;
        auto input = number_of(value[0]);
        auto output = number_of(value[1]);
        if (!input || !output) return std::nullopt;
        price.input = *input;
        price.output = *output;
        if (!optional_price(value[2], price.cache_read) || !optional_price(value[3], price.cache_write))
            return std::nullopt;
        return price;
    }
    if (!value.is_object()) return std::nullopt;
    auto input = value.find("input");
    auto output = value.find("output");
    if (input == value.end() || output == value.end()) return std::nullopt;
    auto in = number_of(*input);
    auto out = number_of(*output);
    if (!in || !out) return std::nullopt;
    price.input = *in;
    price.output = *out;
    if (auto read = value.find("cache_read"); read != value.end() && !optional_price(*read, price.cache_read))
        return std::nullopt;
    if (auto write = value.find("cache_write"); write != value.end() && !optional_price(*write, price.cache_write))
        return std::nullopt;
    return price;
}

std::optional<std::int64_t> fetched_at_of(const Json& value) {
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::string> read_whole(const std::filesystem::path& path) {
    auto text = platform::read_whole_file(path);
    if (!text) return std::nullopt;
    return std::move(*text);
}

std::string lower(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toStdString();
}

base::Json cache_value(const std::optional<double>& price) {
    if (!price || !std::isfinite(*price)) return nullptr;
    return *price;
}

}  // namespace

std::optional<Prices> read_prices(std::string_view text) {
    // JSON allows no byte-order mark, and the reader would skip one.
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    DuplicateCheck check;
    Json parsed = Json::parse(text.begin(), text.end(), std::ref(check), false);
    if (parsed.is_discarded() || check.duplicate) return std::nullopt;
    const Json* fetched = nullptr;
    const Json* models = nullptr;
    if (parsed.is_object()) {
        auto f = parsed.find("fetched_at");
        auto m = parsed.find("models");
        if (f == parsed.end() || m == parsed.end()) return std::nullopt;
        fetched = &*f;
        models = &*m;
    } else if (parsed.is_array() && parsed.size() == 2) {
        fetched = &parsed[0];
        models = &parsed[1];
    } else {
        return std::nullopt;
    }
    Prices prices;
    auto at = fetched_at_of(*fetched);
    if (!at || !models->is_object()) return std::nullopt;
    prices.fetched_at = *at;
    prices.models.reserve(models->size());
    for (const auto& [name, value] : models->items()) {
        auto price = price_of(value);
        if (!price) return std::nullopt;
        prices.models.insert_or_assign(name, *price);
    }
    return prices;
}

std::string prices_json(const Prices& prices) {
    base::Json models = base::Json::object();
    for (const auto& [name, price] : prices.models) {
        base::Json entry = base::Json::object();
        entry["input"] = std::isfinite(price.input) ? base::Json(price.input) : base::Json(nullptr);
        entry["output"] = std::isfinite(price.output) ? base::Json(price.output) : base::Json(nullptr);
        entry["cache_read"] = cache_value(price.cache_read);
        entry["cache_write"] = cache_value(price.cache_write);
        models[name] = std::move(entry);
    }
    base::Json whole = base::Json::object();
    whole["fetched_at"] = prices.fetched_at;
    whole["models"] = std::move(models);
    return whole.dump();
}

std::string_view builtin_prices_text() {
    static const std::string text =
        runtime::own_resource(":/quillmarch/usage/model-prices.json").value_or(std::string());
    return text;
}

std::filesystem::path prices_file(const std::filesystem::path& data_dir) { return data_dir / "model-prices.json"; }

Prices load_prices(const std::filesystem::path& data_dir) {
    std::optional<Prices> cached;
    if (auto text = read_whole(prices_file(data_dir))) cached = read_prices(*text);
    Prices builtin = read_prices(builtin_prices_text()).value_or(Prices{});
    if (cached && !cached->models.empty() && cached->fetched_at > builtin.fetched_at) return std::move(*cached);
    return builtin;
}

std::optional<Price> first_price(std::span<const std::string> candidates, const Prices& prices) {
    for (const std::string& name : candidates)
        if (auto found = prices.models.find(name); found != prices.models.end()) return found->second;
    return std::nullopt;
}

std::optional<Price> price_for_model(const Prices& prices, std::string_view model) {
    const std::string name = lower(base::trim_unicode_space(model));
    if (name.empty()) return std::nullopt;
    const std::size_t slash = name.rfind('/');
    const std::string short_name = slash == std::string::npos ? name : name.substr(slash + 1);
    std::string stem = short_name;
    if (const std::size_t dash = short_name.rfind('-'); dash != std::string::npos && short_name.size() - dash == 9) {
        bool digits = true;
        for (std::size_t i = dash + 1; i < short_name.size(); ++i)
            digits = digits && short_name[i] >= '0' && short_name[i] <= '9';
        if (digits) stem = short_name.substr(0, dash);
    }
    std::string dashed = stem;
    for (char& c : dashed)
        if (c == '.') c = '-';
    static constexpr std::string_view prefixes[] = {"", "anthropic/", "openai/", "gemini/", "vertex_ai/"};
    std::vector<std::string> keys;
    keys.reserve(20);
    for (const std::string* candidate : std::array<const std::string*, 4>{&name, &short_name, &stem, &dashed})
        for (std::string_view prefix : prefixes) keys.push_back(std::string(prefix) + *candidate);
    return first_price(keys, prices);
}

double apply_price(const Price& price, std::uint64_t input, std::uint64_t cache_write, std::uint64_t cache_read,
                   std::uint64_t output) {
    const std::uint64_t written = std::min(cache_write, input);
    return static_cast<double>(input - written) * price.input +
           static_cast<double>(written) * price.cache_write.value_or(price.input) +
           static_cast<double>(cache_read) * price.cache_read.value_or(price.input) +
           static_cast<double>(output) * price.output;
}

ui::HttpFetchOptions http_agent(ui::HttpFetchOptions options) {
    options.user_agent = github::user_agent();
    return options;
}

std::optional<Prices> public_prices(std::string_view body, std::int64_t fetched_at) {
    const auto read = base::parse_json(body);
    if (!read || !read->is_object()) return std::nullopt;
    const base::Json& parsed = *read;
    Prices prices{.fetched_at = fetched_at, .models = {}};
    for (const auto& [name, value] : parsed.items()) {
        if (!value.is_object()) continue;
        auto input = value.find("input_cost_per_token");
        auto output = value.find("output_cost_per_token");
        if (input == value.end() || output == value.end() || !input->is_number() || !output->is_number()) continue;
        Price price{
            .input = input->get<double>(), .output = output->get<double>(), .cache_read = {}, .cache_write = {}};
        if (auto read = value.find("cache_read_input_token_cost"); read != value.end())
            price.cache_read = number_of(*read);
        if (auto write = value.find("cache_creation_input_token_cost"); write != value.end())
            price.cache_write = number_of(*write);
        prices.models.insert_or_assign(lower(name), price);
    }
    if (prices.models.empty()) return std::nullopt;
    return prices;
}

std::optional<Prices> download_prices(std::int64_t fetched_at, const PriceDownload& download) {
    // Two windows may each ask at once; one download after the other keeps
    // the stored list the whole answer of one of them.
    static std::mutex one_at_a_time;
    std::lock_guard guard(one_at_a_time);
    ui::HttpFetchOptions options;
    options.limit = std::size_t{32} * 1024 * 1024;
    options.total_timeout = download.total_timeout;
    options.loopback_http_for_tests = download.loopback_http_for_tests;
    auto body = ui::http_fetch(download.url, http_agent(std::move(options)));
    if (!body) return std::nullopt;
    auto prices = public_prices(*body, fetched_at);
    if (!prices) return std::nullopt;
    if (!platform::replace_file(platform::Unconfined{prices_file(download.data_dir)}, prices_json(*prices)))
        return std::nullopt;
    return prices;
}

}  // namespace workspace
