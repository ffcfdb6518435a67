/*
 * Tests the table of control methods that belongs to an application, and the observer kept beside
 * it. A test registers handlers on its own TestApp, calls them by name through call_method and
 * looks at the outcome: a reply plus a flag that says whether it is pending. Immediate replies are
 * taken at once, deferred ones are awaited on the application's loop.
 */
#include <gtest/gtest.h>

#include "control/registry.h"
#include "runtime/test_app.h"

namespace {

using base::Json;
using control::ControlRegistry;
using control::MethodKind;

// Takes a reply that should already have finished. If it has not, the caller gets an error instead
// of waiting, so a wrong reply fails the test and does not hang it.
base::Result<Json> take(control::MethodReply& reply) {
    auto value = reply.take();
    if (!value) return base::fail("the reply had not finished");
    return std::move(*value);
}

TEST(ControlRegistry, without_registrations_every_method_is_unknown) {
    runtime::TestApp app;
    auto outcome = control::call_method("app.ping", Json::object(), app);
    // An unknown name is reported through the reply like a method's own failure, and it is not
    // pending.
    EXPECT_FALSE(outcome.pending);
    auto result = take(outcome.reply);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().with_causes(), "unknown method `app.ping`");
    ControlRegistry::notify_observer("app.ping", nullptr, "pong", app);  // does nothing

    ControlRegistry::register_method(
        app, "app.ping", MethodKind::Immediate,
        control::immediate_handler([](const Json&, runtime::App&) -> base::Result<Json> { return Json("pong"); }));
    // Names match exactly: case counts, blanks are not trimmed and a prefix is not enough.
    for (const char* near : {"App.ping", "app.ping ", " app.ping", "app.pin"}) {
        auto miss = control::call_method(near, nullptr, app);
        auto r = take(miss.reply);
        ASSERT_FALSE(r) << near;
        EXPECT_EQ(r.error().message(), fmt::format("unknown method `{}`", near));
    }
    auto hit = control::call_method("app.ping", nullptr, app);
    EXPECT_EQ(*take(hit.reply), Json("pong"));
}

TEST(ControlRegistry, registering_a_name_again_replaces_and_releases_the_first) {
    runtime::TestApp app;
    // Counts the owners of the handler's capture, which shows when the table lets the handler go.
    auto token = std::make_shared<int>(0);
    ControlRegistry::register_method(
        app, "x.get", MethodKind::Immediate,
        control::immediate_handler(
            [token](const Json&, runtime::App&) -> base::Result<Json> { return Json("first"); }));
    // One owner here and one in the table's handler. A copy left over from registering would make
    // it 3.
    EXPECT_EQ(token.use_count(), 2);
    ControlRegistry::register_method(
        app, "x.get", MethodKind::Immediate,
        control::immediate_handler([](const Json&, runtime::App&) -> base::Result<Json> { return Json("second"); }));
    EXPECT_EQ(token.use_count(), 1) << "the first handler was released";
    auto outcome = control::call_method("x.get", nullptr, app);
    EXPECT_EQ(*take(outcome.reply), Json("second"));
}

TEST(ControlRegistry, params_reach_the_handler_as_passed) {
    runtime::TestApp app;
    std::vector<Json> seen;
    ControlRegistry::register_method(
        app, "x.echo", MethodKind::Immediate,
        control::immediate_handler([&](const Json& params, runtime::App&) -> base::Result<Json> {
            // Keeps what the handler really received, apart from what it returns.
            seen.push_back(params);
            return params;
        }));
    Json ordered = Json::parse(R"({"z":1,"a":{"y":2,"b":3}})");
    for (const Json& params : {Json::object(), Json(nullptr), ordered}) {
        auto outcome = control::call_method("x.echo", params, app);
        // Compared as text so that a change in key order, `z` before `a`, would show.
        EXPECT_EQ(base::to_json_text(*take(outcome.reply)), base::to_json_text(params));
    }
    // An empty object and null stay distinct on the way to the handler.
    EXPECT_TRUE(seen[0].is_object() && seen[0].empty());
    EXPECT_TRUE(seen[1].is_null());
}

TEST(ControlRegistry, a_deferred_method_is_pending_and_awaited_in_process) {
    runtime::TestApp app;
    ControlRegistry::register_method(app, "x.now", MethodKind::Deferred,
                                     control::deferred_handler([](Json, runtime::App&) -> control::MethodReply {
                                         return control::MethodReply::ready(Json(1));
                                     }));
    ControlRegistry::register_method(app, "x.later", MethodKind::Deferred,
                                     control::deferred_handler([](Json params, runtime::App& app) {
                                         // The work runs after the handler has returned, so the
                                         // closure holds its own copy of the params.
                                         return app.background().spawn([params]() -> base::Result<Json> {
                                             if (params.is_null()) return base::fail("`n` is required");
                                             return Json(params["n"].get<int>() * 2);
                                         });
                                     }));
    auto finished = control::call_method("x.now", nullptr, app);
    // A caller must go by the flag and can't take it to mean that the result is still missing.
    EXPECT_TRUE(finished.pending) << "pending by kind, though its task has finished";

    // The in-process path: call while on the UI thread, then await the reply.
    auto call = [&app](Json params) -> runtime::Task<base::Result<Json>> {
        // The outcome lives in the coroutine's frame and so lasts through the await. The captured
        // `app` belongs to the lambda, which is why `call` is a named local that outlives the
        // tasks it starts.
        control::CallOutcome outcome = control::call_method("x.later", std::move(params), app);
        co_return co_await std::move(outcome.reply);
    };
    auto doubled = app.block_on(call(Json{{"n", 21}}));
    // Two layers: the outer one is whether block_on got a result, the inner one is the method's
    // own. 21 is doubled to 42; null params below fill the outer layer and fail in the inner.
    ASSERT_TRUE(doubled && *doubled);
    EXPECT_EQ(**doubled, Json(42));
    auto failed = app.block_on(call(nullptr));
    ASSERT_TRUE(failed);
    ASSERT_FALSE(*failed);
    EXPECT_EQ(failed->error().message(), "`n` is required");
}

TEST(ControlRegistry, the_observer_is_set_replaced_and_cleared) {
    runtime::TestApp app;
    ControlRegistry::set_observer(app, nullptr);  // never set: nothing happens
    ControlRegistry::notify_observer("a.b", nullptr, 1, app);

    std::vector<std::string> first, second;
    ControlRegistry::set_observer(
        app, std::make_shared<const control::CallObserver::element_type>(
                 [&](const std::string& m, const Json&, const Json&, runtime::App&) { first.push_back(m); }));
    ControlRegistry::notify_observer("a.one", nullptr, 1, app);
    // Setting replaces and does not add: `a.two` reaches this observer and is missing from
    // `first`.
    ControlRegistry::set_observer(app, std::make_shared<const control::CallObserver::element_type>(
                                           [&](const std::string& m, const Json& p, const Json& r, runtime::App&) {
                                               second.push_back(m + base::to_json_text(p) + base::to_json_text(r));
                                           }));
    ControlRegistry::notify_observer("a.two", Json{{"k", 1}}, "ok", app);
    ControlRegistry::set_observer(app, nullptr);
    // With the observer cleared this call reaches nobody, so neither list contains `a.three`.
    ControlRegistry::notify_observer("a.three", nullptr, 1, app);
    EXPECT_EQ(first, std::vector<std::string>{"a.one"});
    // Method, params and result, in the order the observer is given them.
    EXPECT_EQ(second, std::vector<std::string>{"a.two{\"k\":1}\"ok\""});
}

TEST(ControlRegistry, each_application_has_its_own) {
    // On the heap so that it can be destroyed before the second application is made.
    auto first = std::make_unique<runtime::TestApp>();
    ControlRegistry::register_method(
        *first, "x.only_first", MethodKind::Immediate,
        control::immediate_handler([](const Json&, runtime::App&) -> base::Result<Json> { return Json(true); }));
    // The table has to go with its application. If it were shared by the process, the method would
    // still be found below.
    first.reset();
    runtime::TestApp second;
    auto outcome = control::call_method("x.only_first", nullptr, second);
    EXPECT_FALSE(take(outcome.reply)) << "a new application starts with an empty table";
}

}  // namespace
