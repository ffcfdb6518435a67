#pragma once

// The model price list in US dollars per token: the copy built into the
// program or the newer one "Update prices" stored in the data folder, the
// lookup of a model name, and the download of the public list.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ui/images_safe/http_fetch.h"

namespace workspace {

struct Price {
    double input = 0;
    double output = 0;
    std::optional<double> cache_read;
    std::optional<double> cache_write;
    friend bool operator==(const Price&, const Price&) = default;
};

struct Prices {
    // Milliseconds since 1970: when the list was fetched.
    std::int64_t fetched_at = 0;
    std::unordered_map<std::string, Price> models;
};

// The stored form: {"fetched_at":N,"models":{name:{"input":..,"output":..,
// "cache_read":..|null,"cache_write":..|null}}}, also the array forms
// [fetched_at, models] and [input, output, cache_read, cache_write]. Any
// broken rule (a missing or repeated key, a fraction in "fetched_at", a
// byte-order mark, trailing text) refuses the whole text.
std::optional<Prices> read_prices(std::string_view text);
// Compact, "fetched_at" first; a price that is absent or not finite is null.
std::string prices_json(const Prices& prices);

// The list built into the program.
std::string_view builtin_prices_text();
// The stored list when it reads, holds a model and is newer than the
// built-in one; otherwise the built-in list. Never fails.
Prices load_prices(const std::filesystem::path& data_dir);
// "model-prices.json" in the data folder.
std::filesystem::path prices_file(const std::filesystem::path& data_dir);

// The price of the first candidate name that the list holds.
std::optional<Price> first_price(std::span<const std::string> candidates, const Prices& prices);
// The name as written (trimmed, lower-cased), without a provider, without a
// date suffix and with "." as "-", each also behind the usual provider prefixes.
std::optional<Price> price_for_model(const Prices& prices, std::string_view model);
// What the tokens would cost: written cache tokens (counted in `input`) at
// the cache-write price, read ones at the cache-read price, each falling back
// to the input price.
double apply_price(const Price& price, std::uint64_t input, std::uint64_t cache_write, std::uint64_t cache_read,
                   std::uint64_t output);

// The settings of an HTTP request of the program's own, with its User-Agent.
ui::HttpFetchOptions http_agent(ui::HttpFetchOptions options);

struct PriceDownload {
    std::string url = "https://raw.githubusercontent.com/BerriAI/litellm/main/model_prices_and_context_window.json";
    std::filesystem::path data_dir;
    std::chrono::seconds total_timeout{20};
    bool loopback_http_for_tests = false;
};
// The public list made into a `Prices` at `fetched_at` and stored in the
// data folder; none when the download, the reading or the write failed, and
// then the stored list is untouched. Blocking; one download at a time in
// the whole program.
std::optional<Prices> download_prices(std::int64_t fetched_at, const PriceDownload& download);
// The public list's body made into a model map (names lower-cased); none
// for anything but an object, or when no entry has both token prices.
std::optional<Prices> public_prices(std::string_view body, std::int64_t fetched_at);

}  // namespace workspace
