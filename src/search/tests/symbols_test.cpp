#include "search/symbols.h"

#include <gtest/gtest.h>

namespace {

using search::IndexedSymbol;

// An index that finds the names that hold the query, in the given order.
struct Listed : search::SymbolIndex {
    std::vector<std::string> names;
    explicit Listed(std::vector<std::string> n) : names(std::move(n)) {}
    void refresh() override {}
    std::vector<IndexedSymbol> search(std::string_view query, std::size_t limit) override {
        std::vector<IndexedSymbol> out;
        std::string q(query);
        // The cast matters: tolower is undefined for a negative char, which a byte outside ASCII
        // can be.
        for (auto& c : q) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const auto& n : names) {
            std::string lower = n;
            for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower.find(q) != std::string::npos && out.size() < limit)
                out.push_back({n, "fn", std::make_shared<const std::string>("src/lib.rs"), 12});
        }
        return out;
    }
};

// Writes each hit as folder:name, so one comparison checks both order and origin.
std::vector<std::string> names(const std::vector<std::pair<std::size_t, IndexedSymbol>>& found) {
    std::vector<std::string> out;
    for (const auto& [folder, s] : found) out.push_back(std::to_string(folder) + ":" + s.name);
    return out;
}

TEST(SymbolSearch, names_that_start_with_the_query_first_then_shorter_then_folder_order) {
    std::vector<std::shared_ptr<search::SymbolIndex>> indexes{
        std::make_shared<Listed>(std::vector<std::string>{"apparent", "parse_all", "Parser"}),
        std::make_shared<Listed>(std::vector<std::string>{"parse", "Parsed"}),
        std::make_shared<search::EmptySymbolIndex>()};
    // apparent has 8 letters and parse_all 9, yet it comes last because it only holds par inside.
    // Parser and Parsed tie at 6, so folder 0 goes first.
    EXPECT_EQ(names(search::search_folders("Par", indexes)),
              (std::vector<std::string>{"1:parse", "0:Parser", "1:Parsed", "0:parse_all", "0:apparent"}));
    EXPECT_TRUE(search::search_folders("   ", indexes).empty());
    EXPECT_TRUE(search::search_folders("x", {}).empty());
}

}  // namespace
