/*
 * Drives the templates page through its model and checks the outcome in the database. A form is
 * opened with new_template or edit, its fields are changed through editing, and save either closes
 * it or leaves it open with an error. The page and the assertions share one database, so the list
 * is read back from there and not from the page. Text typed but not saved is stored apart from the
 * templates and has to survive a new page.
 */
#include <gtest/gtest.h>

#include "pulls/templates_page.h"
#include "pulls_fixture.h"
#include "store/kept_typing.h"
#include "test_support/refused_settings.h"

namespace {

using pulls::TemplatesPage;

class TemplatesPageTest : public pulls_test::PullsTest {
protected:
    // The base has to run first, since creating the page uses its app and db.
    void SetUp() override {
        pulls_test::PullsTest::SetUp();
        page = TemplatesPage::create(app, db);
    }
    // Runs a change inside an entity update and then lets queued work finish, so the checks after
    // it see the settled state.
    template <class F>
    void act(F fn) {
        page.update(app, [&](TemplatesPage& p, auto& cx) { fn(p, cx); });
        app.run_until_idle();
    }
    // Loads from the store on each call, so a row shows what was saved and not what the form
    // holds.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (const review::Template& t : review::load_templates(db))
            out.push_back(t.name + " | " + pulls::origin_label(t.kind, pulls::template_origin(db, t.id)));
        return out;
    }
    const pulls::TemplatesPage& model() { return page.read(app); }
    // Replaced by a new page in the last test to play the next start of the program.
    runtime::Entity<TemplatesPage> page;
};

TEST_F(TemplatesPageTest, shipped_templates_are_labelled_by_origin_and_an_edit_or_removal_changes_the_label_or_list) {
    EXPECT_EQ(rows(), (std::vector<std::string>{
                          "Review this PR | Review \u00b7 shipped", "Security review | Review \u00b7 shipped",
                          "Explain this PR | Answer \u00b7 shipped", "Test plan | Answer \u00b7 shipped"}));
    EXPECT_TRUE(pulls::hidden_shipped(db).empty());

    // Saved without a change it is still shipped; renamed it is edited.
    const review::Template first = review::load_templates(db)[0];
    act([&](auto& p, auto& cx) { p.edit(cx, first); });
    // Saving alone does not make a template edited. The label depends on whether its content
    // differs from the shipped one.
    act([&](auto& p, auto& cx) { p.save(cx); });
    EXPECT_FALSE(model().editing);
    EXPECT_EQ(rows()[0], "Review this PR | Review \u00b7 shipped");
    act([&](auto& p, auto& cx) {
        p.edit(cx, first);
        p.editing->name = "Review it";
        // Prompt templates are labelled "Answer", so had this call taken effect the row would read
        // "Review it | Answer · edited".
        p.set_kind(cx, review::TemplateKind::Prompt);
        p.save(cx);
    });
    EXPECT_EQ(rows()[0], "Review it | Review \u00b7 edited") << "a shipped template keeps its kind";

    // Taken out, it can be brought back as shipped, the edit gone.
    const review::Template security = review::load_templates(db)[1];
    act([&](auto& p, auto& cx) { p.remove(cx, security.id); });
    EXPECT_EQ(rows().size(), 3u);
    ASSERT_EQ(pulls::hidden_shipped(db).size(), 1u);
    EXPECT_EQ(pulls::hidden_shipped(db)[0].name, "Security review");
    // This one was edited, not removed, and the next was removed: restore handles both, and each
    // returns to its old place in the list.
    act([&](auto& p, auto& cx) { p.restore(cx, first.id); });
    act([&](auto& p, auto& cx) { p.restore(cx, security.id); });
    EXPECT_EQ(rows()[0], "Review this PR | Review \u00b7 shipped");
    EXPECT_EQ(rows()[1], "Security review | Review \u00b7 shipped");
    EXPECT_FALSE(model().error);
}

TEST_F(TemplatesPageTest, a_failed_save_keeps_the_form_and_its_message_stays_under_the_list_until_a_form_opens) {
    act([](auto& p, auto& cx) { p.new_template(cx); });
    ASSERT_TRUE(model().editing);
    EXPECT_EQ(model().editing->kind, review::TemplateKind::Prompt);
    act([](auto& p, auto& cx) {
        // Two spaces count as no name, so the save is refused although the instructions are filled
        // in.
        p.editing->name = "  ";
        p.editing->instructions = "Check the release notes.";
        p.save(cx);
    });
    ASSERT_TRUE(model().editing) << "the typed text is kept";
    EXPECT_EQ(model().error, "A template needs a name.");
    act([](auto& p, auto& cx) {
        p.editing->name = "Release checklist";
        p.save(cx);
    });
    EXPECT_FALSE(model().editing);
    // A successful save closes the form but does not clear the older message. Opening the next
    // form does, which is why the error is gone after the second template.
    EXPECT_EQ(model().error, "A template needs a name.");
    act([](auto& p, auto& cx) {
        p.new_template(cx);
        p.editing->name = "Release checklist";
        p.editing->instructions = "Again.";
        p.save(cx);
    });
    EXPECT_FALSE(model().error);

    // Two of the same name get numbered ids; the user's own are listed last
    // and deleted without a way back.
    const std::vector<review::Template> listed = review::load_templates(db);
    // Four shipped templates plus the two just added. The id is "custom-" and the name in lower
    // case with hyphens, and the second one gets "-2" because the first id is taken.
    ASSERT_EQ(listed.size(), 6u);
    EXPECT_EQ(listed[4].id, "custom-release-checklist");
    EXPECT_EQ(listed[5].id, "custom-release-checklist-2");
    EXPECT_EQ(pulls::origin_label(listed[4].kind, pulls::template_origin(db, listed[4].id)), "Answer \u00b7 yours");
    act([&](auto& p, auto& cx) { p.remove(cx, listed[4].id); });
    EXPECT_EQ(review::load_templates(db).size(), 5u);
    // Only shipped templates are offered for bringing back, so removing the user's own leaves this
    // list empty.
    EXPECT_TRUE(pulls::hidden_shipped(db).empty());

    // A store that refuses the list keeps the form as typed, and says why.
    act([](auto& p, auto& cx) {
        p.new_template(cx);
        p.editing->name = "Kept";
        p.editing->instructions = "As typed.";
    });
    // The form is opened before the store starts refusing, and act finishes its work before it is
    // turned off again, so the save is what meets the refusal.
    qm_test::refuse_settings(db, true);
    act([](auto& p, auto& cx) { p.save(cx); });
    qm_test::refuse_settings(db, false);
    ASSERT_TRUE(model().editing);
    EXPECT_EQ(model().editing->name, "Kept");
    ASSERT_TRUE(model().error);
    EXPECT_NE(model().error->find("refused"), std::string::npos) << *model().error;
    EXPECT_EQ(review::load_templates(db).size(), 5u);
}

TEST_F(TemplatesPageTest, typed_texts_are_back_in_the_next_starts_form_until_a_save_takes_them) {
    using namespace std::chrono_literals;
    const review::Template first = review::load_templates(db)[0];
    // Writing to the fields directly does not store them, so keep_form is called as well to put
    // the unsaved text away.
    const auto type = [&](std::string name, std::string instructions) {
        act([&](auto& p, auto&) {
            p.editing->name = name;
            p.editing->instructions = instructions;
            p.keep_form();
        });
    };
    act([](auto& p, auto& cx) { p.new_template(cx); });
    type(" ", "Check the release notes.");
    // Opens the second form without saving the first. Each form has its own kept text, so neither
    // overwrites the other.
    act([&](auto& p, auto& cx) { p.edit(cx, first); });
    type(first.name, "Look harder.");
    // Waits up to ten seconds for the kept text to be written. Otherwise the new page could be
    // created before there is anything to take back.
    ASSERT_TRUE(store::finish_keeping_typed(10s));

    // The next start: each form takes back its own, over the stored texts.
    page = TemplatesPage::create(app, db);
    act([](auto& p, auto& cx) { p.new_template(cx); });
    EXPECT_EQ(model().editing->instructions, "Check the release notes.");
    act([&](auto& p, auto& cx) { p.edit(cx, first); });
    // The edit was not saved, so the template in the store still has its shipped text and this can
    // only come from the kept one.
    EXPECT_EQ(model().editing->instructions, "Look harder.");

    // A refused save keeps it; a save forgets it, and so does a template
    // brought back as shipped.
    act([](auto& p, auto& cx) { p.new_template(cx); });
    // The name taken back is the single space typed earlier, so this save is refused, and the kept
    // text must outlive it.
    act([](auto& p, auto& cx) { p.save(cx); });
    ASSERT_EQ(model().error, "A template needs a name.");
    type("Release checklist", "Check the release notes.");
    act([](auto& p, auto& cx) { p.save(cx); });
    ASSERT_FALSE(model().editing);
    act([&](auto& p, auto& cx) { p.restore(cx, first.id); });
    ASSERT_TRUE(store::finish_keeping_typed(10s));
    // The new form is kept under "new" and an edit under its template's id. The save emptied the
    // first and the restore emptied the second.
    EXPECT_TRUE(store::kept_typed(db, "review.templates.unsent.new").empty());
    EXPECT_TRUE(store::kept_typed(db, "review.templates.unsent." + first.id).empty());
    act([](auto& p, auto& cx) { p.new_template(cx); });
    EXPECT_EQ(model().editing->instructions, "");
}

}  // namespace
