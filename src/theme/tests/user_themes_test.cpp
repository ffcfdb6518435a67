/*
 * Checks the user's theme folder: loading its files into the registry, saving themes back and
 * removing them. Each test writes files into a temporary folder, calls Themes::reload where they
 * have to be picked up, and then looks at the registry, the captured warnings and the folder
 * itself. The registry remembers which file a theme came from, and saving and removing depend on
 * that. Several tests change files behind the registry's back, since a save has to respect what is
 * on disk at that moment.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "store/paths.h"
#include "theme/themes.h"

namespace theme {
namespace {

namespace fs = std::filesystem;
using test::read_text;

// Builds a theme file with one dark theme per name. The extra text goes straight after the mode,
// so it has to start with a comma. Doubled braces are how fmt writes a literal one.
std::string theme_file(std::initializer_list<std::string_view> names, std::string_view extra = "") {
    std::string themes;
    for (auto name : names) {
        if (!themes.empty()) themes += ", ";
        themes += fmt::format(R"({{"name": "{}", "mode": "dark"{}}})", name, extra);
    }
    return fmt::format(R"({{"name": "set", "themes": [{}]}})", themes);
}

// Adds a temporary theme folder and a log capture to the registry with the built-in set. `folder`
// is built from `temp`, so `temp` has to be declared first.
struct FolderFixture : test::ThemesFixture {
    qm_test::TempDir temp;
    fs::path folder = temp.path() / "themes";
    test::LogCapture log;

    FolderFixture() {
        // Only sets the path. Nothing is loaded here, so a test has to call reload after writing
        // its files.
        Themes::global_mut(app, [&](Themes& t) { t.themes_dir = folder; });
    }
    void write(const std::string& name, std::string_view text) { temp.write(fs::path("themes") / name, text); }
    std::vector<std::string> user_names() const {
        std::vector<std::string> names;
        for (const auto& user_theme : themes().user) names.push_back(user_theme.theme->name);
        return names;
    }
    std::vector<std::string> warnings() const { return log.messages("WARN", "qm_theme::themes"); }
    // Directory iteration has no fixed order, hence the sort. The folder must exist, because the
    // iterator throws otherwise.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string path_of(const std::string& name) const { return store::path_text(folder / name); }
};

TEST(UserThemeFolder, AnUnsetOrMissingFolderLeavesNoUserThemes) {
    test::ThemesFixture bare;
    Themes::reload(bare.app);
    EXPECT_TRUE(bare.themes().user.empty());

    // The folder path is set but nothing has been written to it; a missing folder is a normal
    // state and gives no warning. The five palettes are the built-in ones.
    FolderFixture f;
    Themes::reload(f.app);
    EXPECT_TRUE(f.user_names().empty());
    EXPECT_EQ(f.themes().terminal_palettes.size(), 5u);
    EXPECT_TRUE(f.warnings().empty());
}

TEST(UserThemeFolder, FilesThatDoNotReadAreSkippedWithAWarning) {
    FolderFixture f;
    // This file and the next three are passed over without a warning: only names with a lower-case
    // `.json` ending and something before it are read.
    f.write("notes.txt", theme_file({"Notes"}));
    f.write("Ocean.JSON", theme_file({"Upper"}));
    f.write(".json", theme_file({"Hidden"}));
    f.write("theme.json.bak", theme_file({"Backup"}));
    f.write("ocean.json", theme_file({"Ocean"}));
    f.write("bad.json", "{\"themes\": [");
    // The byte 0xe9 alone is not valid UTF-8, so the file is refused before its JSON is looked at.
    f.write("latin.json", "{\"name\": \"caf\xe9\"}");
    // A file with an empty list is valid: it adds no theme and gives no warning.
    f.write("empty.json", R"({"themes": []})");
    // A folder with a matching name is tried like a file, and the failed read ends in a warning.
    f.temp.mkdir("themes/x.json");
    Themes::reload(f.app);
    EXPECT_EQ(f.user_names(), std::vector<std::string>{"Ocean"});
    EXPECT_EQ(f.warnings(),
              (std::vector<std::string>{
                  "skipping the theme file " + f.path_of("bad.json") + ": EOF while parsing a list at line 1 column 12",
                  "skipping the theme file " + f.path_of("latin.json") + ": the file is not UTF-8 text",
                  "skipping the theme file " + f.path_of("x.json") + ": Is a directory",
              }));
}

TEST(UserThemeFolder, TakenNamesAndTheOrderOfTheList) {
    FolderFixture f;
    // Names are taken by exact spelling, first come first served, with the built-in ones ahead.
    // `Modern Dark` is refused while `modern dark` is new, and c.json clashes with itself on its
    // second `alpha 2`.
    f.write("a.json", theme_file({"Ocean", "beta", "Modern Dark", "modern dark"}));
    f.write("b.json", theme_file({"Ocean", "Alpha"}));
    f.write("c.json", theme_file({"alpha 2", "alpha 2"}));
    Themes::reload(f.app);
    // The list is sorted without regard to case, so `Ocean` comes last, where a plain byte order
    // would put it before `alpha 2`.
    EXPECT_EQ(f.user_names(), (std::vector<std::string>{"Alpha", "alpha 2", "beta", "modern dark", "Ocean"}));
    EXPECT_EQ(f.themes().user.back().path, f.folder / "a.json");
    EXPECT_EQ(f.warnings(), (std::vector<std::string>{
                                "skipping the theme `Modern Dark` in " + f.path_of("a.json") + ": the name is taken",
                                "skipping the theme `Ocean` in " + f.path_of("b.json") + ": the name is taken",
                                "skipping the theme `alpha 2` in " + f.path_of("c.json") + ": the name is taken",
                            }));

    // Upper-case letters sort before lower-case ones, so B.json wins.
    FolderFixture g;
    g.write("a.json", theme_file({"Ocean"}, R"(, "radius": 1)"));
    g.write("B.json", theme_file({"Ocean"}, R"(, "radius": 2)"));
    Themes::reload(g.app);
    EXPECT_EQ(Themes::find(g.app, "Ocean")->radius, 2u);
}

TEST(UserThemeFolder, ReloadRefreshesTheChosenThemeAndThePalettes) {
    FolderFixture f;
    f.write("ocean.json", theme_file({"Ocean"}, R"(, "radius": 1, "terminal": {"red": "#f00"})"));
    Themes::reload(f.app);
    Themes::choose(f.app, "Ocean", true);
    // Keeps the old handle across the reload. Reloading builds a new entry and points the choice
    // at it, so this one still has radius 1 while the registry shows 2.
    ThemeHandle before = f.themes().chosen;
    EXPECT_TRUE(Themes::terminal_colors_of(f.app, "Ocean"));

    f.write("ocean.json", theme_file({"Ocean"}, R"(, "radius": 2)"));
    Themes::reload(f.app);
    EXPECT_EQ(f.themes().chosen->radius, 2u);
    EXPECT_EQ(before->radius, 1u);
    // Palettes are rebuilt as well: the new file has no `terminal`, so the old colours must not
    // linger, while the built-in ones remain.
    EXPECT_FALSE(Themes::terminal_colors_of(f.app, "Ocean"));
    EXPECT_TRUE(Themes::terminal_colors_of(f.app, "Dracula"));

    fs::remove(f.folder / "ocean.json");
    Themes::reload(f.app);
    EXPECT_TRUE(f.user_names().empty());
    // The chosen theme outlives its file, so deleting a file does not change what the user is
    // looking at.
    EXPECT_EQ(f.themes().chosen->name, "Ocean");
}

// A minimal dark theme whose one colour lets a test recognise the saved entry.
ThemeEntry named(std::string name) {
    ThemeEntry entry;
    entry.name = std::move(name);
    entry.mode = Mode::Dark;
    entry.colors.set("background", "#101010");
    return entry;
}

// Returns the name as it was saved, which may differ from the one passed in, or the error with its
// causes.
std::string save_error(FolderFixture& f, std::string name) {
    auto saved = Themes::save_user_theme(f.app, named(std::move(name)), std::nullopt);
    return saved ? "saved " + (*saved)->name : saved.error().with_causes();
}

TEST(SavingUserThemes, NamesThatCannotBeUsed) {
    FolderFixture f;
    EXPECT_EQ(save_error(f, "   "), "give the theme a name");
    // The name is trimmed before it is compared, so spaces do not get round a built-in name. The
    // comparison is exact, which lets `one dark` through below.
    EXPECT_EQ(save_error(f, "  One Dark  "), "`One Dark` is one of Quillmarch's own themes: save under another name");
    EXPECT_EQ(save_error(f, " one dark "), "saved one dark");
    EXPECT_EQ(f.files(), std::vector<std::string>{"one-dark.json"});

    test::ThemesFixture unset;
    auto saved = Themes::save_user_theme(unset.app, named("Ocean"), std::nullopt);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "the themes folder is not set up");
}

TEST(SavingUserThemes, NewFilesAreNamedAfterTheTheme) {
    FolderFixture f;
    // A folder already occupies ocean.json, so `Ocean` has to move on to ocean-2.json and `OCEAN`,
    // with the same lower-case form, to ocean-3.json.
    f.temp.mkdir("themes/ocean.json");
    for (std::string name : {"Ocean (night) v2", "Café", "!!!", "Ocean", "OCEAN"})
        EXPECT_EQ(save_error(f, name), "saved " + name);
    // Other characters between letters or digits shrink to one dash, so `Ocean (night) v2` gives
    // ocean-night-v2. The é is dropped, leaving `caf`, and `!!!` leaves nothing, so the file is
    // called theme.json.
    EXPECT_EQ(f.files(), (std::vector<std::string>{"caf.json", "ocean-2.json", "ocean-3.json", "ocean-night-v2.json",
                                                   "ocean.json", "theme.json"}));
    // Without a palette the file has no `terminal` key at all, not a null one.
    EXPECT_EQ(read_text(f.folder / "caf.json"),
              render_theme_file(
                  *base::parse_json(fmt::format(R"({{"name": "Café", "author": null, "url": null, "themes": [{}]}})",
                                                base::to_json_text(named("Café").to_json())))));
    EXPECT_TRUE(read_text(f.folder / "caf.json").starts_with("{\n  \"name\": \"Café\",\n  \"author\": null,\n"));
}

TEST(SavingUserThemes, AThemeIsRewrittenInTheFileItCameFrom) {
    FolderFixture f;
    f.write("my-themes.json", R"({"$schema": "s", "name": "mine", "themes": [
        {"name": "Dusk", "radius": 5}, {"name": "Ocean", "terminal": {"red": "#f00"}}], "extra": 1})");
    Themes::reload(f.app);
    // Ocean came from my-themes.json, so that file is edited and no ocean.json appears.
    auto saved = Themes::save_user_theme(f.app, named("Ocean"), std::nullopt);
    ASSERT_TRUE(saved) << saved.error().with_causes();
    EXPECT_EQ(f.files(), std::vector<std::string>{"my-themes.json"});
    base::Json document = *base::parse_json(read_text(f.folder / "my-themes.json"));
    std::vector<std::string> keys;
    for (const auto& [key, value] : document.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"$schema", "name", "themes", "extra"}));
    EXPECT_EQ(document["themes"][0]["name"], "Dusk");
    // Only the saved entry is replaced. Dusk still has its two keys, where a rewrite from the
    // registry would have given it all twelve.
    EXPECT_EQ(document["themes"][0].size(), 2u);
    // The old entry is replaced as a whole, so its palette goes too when the save brings none.
    EXPECT_EQ(document["themes"][1], named("Ocean").to_json());
    EXPECT_EQ((*saved)->colors.get("background"), "#101010");
    EXPECT_FALSE(Themes::terminal_colors_of(f.app, "Ocean"));

    TerminalColors palette;
    palette.colors[0] = Hsla{0, 0, 0, 1};
    ASSERT_TRUE(Themes::save_user_theme(f.app, named("Dusk"), palette));
    document = *base::parse_json(read_text(f.folder / "my-themes.json"));
    // The palette is added after the entry's own keys, which keep their order.
    EXPECT_EQ((--document["themes"][0].end()).key(), "terminal");
    EXPECT_EQ(document["themes"][0]["terminal"], base::Json::parse(R"({"black": "#000000ff"})"));

    // The file loses its list after it was loaded. Saving reads the file again, refuses to guess
    // where the theme belongs and leaves the text as it was.
    f.write("my-themes.json", R"({"name": "mine"})");
    auto no_themes = Themes::save_user_theme(f.app, named("Ocean"), std::nullopt);
    ASSERT_FALSE(no_themes);
    EXPECT_EQ(no_themes.error().message(), "the theme file has no themes");
    EXPECT_EQ(read_text(f.folder / "my-themes.json"), R"({"name": "mine"})");
}

TEST(SavingUserThemes, ACopyOfEveryBuiltInThemeReadsBackByteForByte) {
    FolderFixture f;
    for (const auto& builtin : f.themes().builtin) {
        ThemeEntry copy = *builtin;
        // The suffix is needed because a built-in name would be refused.
        copy.name += " copy";
        auto palette = Themes::terminal_colors_of(f.app, builtin->name);
        auto saved = Themes::save_user_theme(f.app, copy, palette);
        ASSERT_TRUE(saved) << saved.error().with_causes();
        EXPECT_EQ(**saved, copy);
        EXPECT_EQ(Themes::terminal_colors_of(f.app, copy.name), palette);
    }
    // Saving rebuilds the list, so walk a copy of it.
    const std::vector<UserTheme> saved_themes = f.themes().user;
    for (const auto& user_theme : saved_themes) {
        const std::string before = read_text(user_theme.path);
        // Saves each theme unchanged over its own file. The bytes must stay the same, or each save
        // would alter a file the user had not edited.
        ASSERT_TRUE(Themes::save_user_theme(f.app, *user_theme.theme,
                                            Themes::terminal_colors_of(f.app, user_theme.theme->name)));
        EXPECT_EQ(read_text(user_theme.path), before) << user_theme.theme->name;
    }
    // One file for each of the eight built-in themes: the second round of saves added none.
    EXPECT_EQ(f.files().size(), 8u);
}

TEST(SavingUserThemes, ThemesTheRegistryPassedOverAreKept) {
    FolderFixture f;
    f.write("a.json", theme_file({"Taken"}));
    // Ocean's file also holds a `Taken` that the registry skipped, because a.json has that name
    // already. Saving has to edit the file's own list; one rebuilt from the registry would lose
    // that theme.
    f.write("b.json", theme_file({"Taken", "Ocean"}));
    Themes::reload(f.app);
    ASSERT_TRUE(Themes::save_user_theme(f.app, named("Ocean"), std::nullopt));
    base::Json document = *base::parse_json(read_text(f.folder / "b.json"));
    ASSERT_EQ(document["themes"].size(), 2u);
    EXPECT_EQ(document["themes"][0]["name"], "Taken");
}

TEST(SavingUserThemes, AFailedReplaceLeavesTheOldFileAndNoTemporaryFile) {
    FolderFixture f;
    f.write("ocean.json", theme_file({"Ocean"}));
    Themes::reload(f.app);
    // The file became a folder behind the registry's back: the rename fails.
    fs::remove(f.folder / "ocean.json");
    // Puts a file inside a folder called ocean.json. The registry still holds that path for Ocean,
    // so the save aims at it, and a file cannot be renamed over a folder.
    f.write("ocean.json/kept.txt", "kept");
    auto saved = Themes::save_user_theme(f.app, named("Ocean"), std::nullopt);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "writing " + f.path_of("ocean.json"));
    EXPECT_FALSE(saved.error().causes().empty());
    // The new text had been written beside the target; it has to be cleaned up when the rename
    // fails.
    EXPECT_EQ(f.files(), std::vector<std::string>{"ocean.json"});
    EXPECT_EQ(read_text(f.folder / "ocean.json" / "kept.txt"), "kept");

    // The failure leaves the registry in working order: another theme can still be saved.
    ASSERT_TRUE(Themes::save_user_theme(f.app, named("Sea"), std::nullopt));
    EXPECT_EQ(f.files(), (std::vector<std::string>{"ocean.json", "sea.json"}));
}

TEST(RemovingUserThemes, OnlyAWholeFileOfYourOwnGoes) {
    FolderFixture f;
    f.write("ocean.json", theme_file({"Ocean"}));
    f.write("pair.json", theme_file({"Dusk", "Dawn"}));
    Themes::reload(f.app);
    auto error_of = [&](std::string_view name) {
        auto removed = Themes::remove_user_theme(f.app, name);
        return removed ? std::string("removed") : removed.error().with_causes();
    };
    // A built-in theme and a name in the wrong case get the same answer, because only exact names
    // of user themes count.
    EXPECT_EQ(error_of("Dracula"), "`Dracula` is not one of your themes");
    EXPECT_EQ(error_of("ocean"), "`ocean` is not one of your themes");
    // Removing deletes a whole file, so a theme that shares its file is refused; otherwise Dawn
    // would vanish along with Dusk.
    EXPECT_EQ(error_of("Dusk"), f.path_of("pair.json") + " holds other themes too: edit it by hand");
    EXPECT_EQ(error_of("Ocean"), "removed");
    EXPECT_EQ(f.files(), std::vector<std::string>{"pair.json"});
    // The registry has dropped Ocean without an explicit reload by the test.
    EXPECT_EQ(f.user_names(), (std::vector<std::string>{"Dawn", "Dusk"}));
}

}  // namespace
}  // namespace theme
