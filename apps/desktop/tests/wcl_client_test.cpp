// The Warcraft Logs client against a fake of its token endpoint and GraphQL API.
#include <gtest/gtest.h>

#include <thread>

#include "common/base64.hpp"
#include "command_fixture.hpp"
#include "common/clock.hpp"
#include "store/config.hpp"
#include "wcl/wcl_client.hpp"
#include "wcl_fake.hpp"

namespace corvanthe {
namespace {

using testing::Reply;
using testing::WclFake;

// Ids of up to eight characters are hidden completely, as four at each end would show all of them.
// The row of dots has a fixed length, so it does not tell how long the id is.
TEST(WclMask, ShowsTheEndsOfLongIdsOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"12345678", "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"},
      {"  123456789 ", "1234\u20266789"},
      {"abcdefghijkl", "abcd\u2026ijkl"},
      {"", "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_credential(c.in), c.out) << c.in;
  // A cut inside a multi-byte character still gives whole characters.
  const std::string preview = mask_credential("abc\u00e9defgh\u00e9ij");
  EXPECT_TRUE(preview.starts_with("abc\u00e9"));
}

TEST(WclSites, FlavoursAndSiteWordsChooseTheirSites) {
  struct Case {
    Flavor flavor;
    std::optional<std::string> word;
    // api is the site that is queried and link the one that pages are opened on. They differ for
    // Forever, which queries fresh but links to forever, and for the word "sod", which queries
    // vanilla. A known word overrides the flavour, in any case of letters; an unknown one such as
    // "cn" leaves the choice to the flavour.
    std::string api, link;
  } cases[] = {
      {Flavor::Retail, std::nullopt, "www", "www"},
      {Flavor::Classic, std::nullopt, "classic", "classic"},
      {Flavor::ClassicEra, std::nullopt, "vanilla", "vanilla"},
      {Flavor::ClassicAnniversary, std::nullopt, "fresh", "fresh"},
      {Flavor::Forever, std::nullopt, "fresh", "forever"},
      {Flavor::RetailPtr, std::nullopt, "www", "www"},
      {Flavor::RetailBeta, std::nullopt, "www", "www"},
      {Flavor::ClassicPtr, std::nullopt, "classic", "classic"},
      {Flavor::Unknown, std::nullopt, "www", "www"},
      {Flavor::Retail, "SOD", "vanilla", "sod"},
      {Flavor::Retail, "sod", "vanilla", "sod"},
      {Flavor::Retail, "forever", "fresh", "forever"},
      {Flavor::Retail, "classic", "classic", "classic"},
      {Flavor::ClassicEra, "cn", "vanilla", "vanilla"},
      {Flavor::Forever, "www", "www", "www"},
  };
  ServiceEndpoints endpoints;
  for (const auto& c : cases) {
    EXPECT_EQ(wcl_api_site(c.flavor, c.word), c.api) << json::enum_text(c.flavor) << " " << c.word.value_or("-");
    EXPECT_EQ(wcl_link_site(c.flavor, c.word), c.link) << json::enum_text(c.flavor) << " " << c.word.value_or("-");
  }
  // With default endpoints the sites become full addresses; the API address carries the path of
  // the client endpoint, the site base has neither path nor trailing slash.
  EXPECT_EQ(wcl_api_endpoint(endpoints, Flavor::Forever), "https://fresh.warcraftlogs.com/api/v2/client");
  EXPECT_EQ(wcl_site_base(endpoints, Flavor::Forever), "https://forever.warcraftlogs.com");
  EXPECT_EQ(wcl_site_base(endpoints, Flavor::Retail, std::string("sod")), "https://sod.warcraftlogs.com");
}

class WclClientTest : public testing::CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    fake_.point(state());
    // HTTP Basic authorization is the base64 form of "id:secret". The fake takes this one value,
    // so a request with other credentials is rejected.
    fake_.accept("Basic " + base64_encode("client-abc:secret-xyz"));
  }
  Result<std::string> token(std::string id = "client-abc", std::string secret = "secret-xyz") {
    // Calls the token function directly and not through a command, but with the state's own cache,
    // so tests can set and read that cache between calls.
    return wcl_access_token(WclServices{state().store, *state().http, state().endpoints, state().wcl_token}, id, secret);
  }
  void store_credentials() {
    // A failed ASSERT in a helper leaves only the helper; the test that called it goes on, already
    // marked as failed.
    ASSERT_TRUE(update_config(state().store, [](AppConfig& config) -> Status {
      config.wcl_client_id = "client-abc";
      config.wcl_client_secret = "secret-xyz";
      return {};
    }));
  }
  WclFake fake_;
};

TEST_F(WclClientTest, TokenRequestSendsTheGrantAndIsCached) {
  // The blanks and the tab must be gone both from the header that is sent and from the client id
  // kept with the token, or the next lookup would miss the cache.
  auto first = token("  client-abc ", "\tsecret-xyz");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, "tok-1");
  ASSERT_EQ(fake_.token_requests(), 1u);
  EXPECT_EQ(fake_.token_authorizations()[0], "Basic " + base64_encode("client-abc:secret-xyz"));
  auto cached = state().wcl_token.lock();
  ASSERT_TRUE(cached->has_value());
  EXPECT_EQ((*cached)->client_id, "client-abc");
  // The clock is read after the request, so a second may have passed since the token was stored.
  // That is why the lower bound is 3599 and not 3600.
  const auto now = unix_now();
  EXPECT_GE((*cached)->expires_at, now + 3599);
  EXPECT_LE((*cached)->expires_at, now + 3600);
}

// The limit is strict: with 121 seconds left the token is reused, with exactly 120 it is fetched
// again. A token for another client is not reused however long it lasts.
TEST_F(WclClientTest, CachedTokenIsReusedOnlyWithMoreThanTwoMinutesLeftAndTheSameClient) {
  struct Case {
    std::uint64_t left;
    std::string cached_for;
    bool reused;
  } cases[] = {{121, "client-abc", true}, {120, "client-abc", false}, {5000, "other-client", false}};
  for (const auto& c : cases) {
    // Starts the fake's request count and token numbers afresh, so each case can expect "tok-1"
    // and at most one request.
    fake_.clear();
    *state().wcl_token.lock() = WclToken{"cached-token", unix_now() + c.left, c.cached_for};
    auto got = token();
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, c.reused ? "cached-token" : "tok-1") << c.left << " " << c.cached_for;
    EXPECT_EQ(fake_.token_requests(), c.reused ? 0u : 1u);
  }
}

TEST_F(WclClientTest, UnusableLifetimesBecomeOneDay) {
  // The lifetimes are missing, negative, fractional and a string. Each is raw JSON with its own
  // leading comma, so the first case leaves the field out altogether.
  for (std::string lifetime : {"", R"(,"expires_in":-5)", R"(,"expires_in":3600.5)", R"(,"expires_in":"60")"}) {
    // Without this the one-day token from the case before would be reused and the new lifetime
    // never read.
    state().wcl_token.lock()->reset();
    fake_.token_reply(Reply{200, R"({"access_token":"t")" + lifetime + "}"});
    // Read before the request, so the expiry may be up to a second later than now + 86400.
    const auto now = unix_now();
    ASSERT_TRUE(token());
    const auto expires = (*state().wcl_token.lock())->expires_at;
    EXPECT_GE(expires, now + 86400) << lifetime;
    EXPECT_LE(expires, now + 86401) << lifetime;
  }
}

TEST_F(WclClientTest, TwoConcurrentMissesBothFetch) {
  fake_.hold_tokens(2);
  // Both start as failures, so the check below passes only if each thread stored a token of its
  // own.
  Result<std::string> a = fail("unset"), b = fail("unset");
  std::thread first([&] { a = token(); });
  std::thread second([&] { b = token(); });
  first.join();
  second.join();
  EXPECT_TRUE(a && b);
  // Two misses at the same time are not merged: each sends its own request, and both callers get a
  // token.
  EXPECT_EQ(fake_.token_requests(), 2u);
}

// The text in brackets is the error_description if there is one, then the error, then a fixed
// phrase when the answer has neither.
TEST_F(WclClientTest, TokenFailuresGiveTheirMessages) {
  struct Case {
    Reply reply;
    std::string message;
  } cases[] = {
      {{401, R"({"error":"invalid_client"})"},
       "Warcraft Logs rejected your API credentials (invalid_client). Make sure Public Client was left unchecked."},
      {{400, R"({"error":"x","error_description":"Bad secret"})"},
       "Warcraft Logs rejected your API credentials (Bad secret). Make sure Public Client was left unchecked."},
      {{403, R"({})"},
       "Warcraft Logs rejected your API credentials (Invalid client credentials). Make sure Public Client was left "
       "unchecked."},
      {{200, R"({"token_type":"Bearer"})"}, "Warcraft Logs OAuth response did not include an access_token."},
  };
  for (const auto& c : cases) {
    fake_.token_reply(c.reply);
    auto got = token();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.message);
  }
  // A failing status with a page that is not JSON is the service failing: its status and a
  // later try; the same page with a success status is an unreadable answer.
  const Case pages[] = {
      {{500, "<html><body><h1>500 Internal Server Error</h1></body></html>"},
       "Warcraft Logs answered with an error (HTTP 500)."},
      {{503, "Service Unavailable"}, "Warcraft Logs answered with an error (HTTP 503)."},
  };
  for (const auto& c : pages) {
    fake_.token_reply(c.reply);
    auto got = token();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.message);
  }
  // The status is a success here, so the message speaks of an unreadable answer and not of an HTTP
  // error.
  fake_.token_reply({200, "<html>down</html>"});
  auto not_json = token();
  ASSERT_FALSE(not_json);
  EXPECT_EQ(not_json.error(), "Warcraft Logs sent an answer that could not be read.");
  EXPECT_FALSE(state().wcl_token.lock()->has_value());  // failures leave the cache alone

  // An id of blanks only is trimmed to nothing and counts as not configured.
  EXPECT_EQ(token(" ", "x").error(), kWclNotConfigured);
  // The token address is built from the "www" site, so moving that entry to a port where nothing
  // is expected to listen makes the connection fail.
  state().endpoints.wcl_sites["www"] = "http://127.0.0.1:9";
  auto unreachable = token();
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error(), "Warcraft Logs could not be reached. Check your internet connection and try again.");
}

// A message in the errors list wins, even next to data. Then a failing status counts, even with
// data, and takes along a plain "error" text if there is one. Only after that is the data key
// looked for. An empty errors list is no error.
TEST_F(WclClientTest, GraphqlRepliesAreJudgedInOrder) {
  struct Case {
    Reply reply;
    std::optional<std::string> message;  // none: success
  } cases[] = {
      {{200, R"({"data":{"x":1},"errors":[{"message":"Bad field"}]})"}, "Warcraft Logs API error: Bad field"},
      {{500, R"({"errors":[{"nomessage":1}]})"}, "Warcraft Logs answered with an error (HTTP 500)."},
      {{504, R"({"error":"upstream request timed out"})"},
       "Warcraft Logs answered with an error (HTTP 504): upstream request timed out."},
      {{200, R"({"data":{"x":1},"errors":[]})"}, std::nullopt},
      {{500, R"({"data":{"x":1}})"}, "Warcraft Logs answered with an error (HTTP 500)."},
      {{200, R"({"nodata":true})"}, "Warcraft Logs API returned an empty data payload."},
      {{200, R"([1,2])"}, "Warcraft Logs API returned an empty data payload."},
  };
  const std::string endpoint = wcl_api_endpoint(state().endpoints, Flavor::Retail);
  for (const auto& c : cases) {
    fake_.respond([&](const testing::WclSeenQuery&) { return c.reply; });
    auto got = wcl_graphql(*state().http, "tok", endpoint, "query { x }", Json{{"a", 1}});
    if (c.message) {
      ASSERT_FALSE(got) << c.reply.body;
      EXPECT_EQ(got.error(), *c.message);
    } else {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ((*got)["x"], 1);
    }
  }
  // Every case sends the same request, so looking at the last one is enough to check the token,
  // query, variables and site.
  const auto seen = fake_.queries().back();
  EXPECT_EQ(seen.authorization, "Bearer tok");
  EXPECT_EQ(seen.query, "query { x }");
  EXPECT_EQ(seen.variables, (Json{{"a", 1}}));
  EXPECT_EQ(seen.site, "www");

  fake_.respond([](const testing::WclSeenQuery&) { return Reply{502, "not json"}; });
  auto bad = wcl_graphql(*state().http, "tok", endpoint, "q");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Warcraft Logs answered with an error (HTTP 502).");
  // A data key that holds null is a success with a null value, unlike an answer without the key,
  // which fails as an empty payload.
  fake_.respond([](const testing::WclSeenQuery&) { return Reply{200, R"({"data":null})"}; });
  auto null_data = wcl_graphql(*state().http, "tok", endpoint, "q");
  ASSERT_TRUE(null_data);
  EXPECT_TRUE(null_data->is_null());
  auto unreachable = wcl_graphql(*state().http, "tok", "http://127.0.0.1:9/api/v2/client", "q");
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error(), "Warcraft Logs could not be reached. Check your internet connection and try again.");
}

// The interface builds its Warcraft Logs links on the configured sites, trailing "/" dropped.
TEST_F(WclClientTest, SiteBasesCommandAnswersTheConfiguredSites) {
  state().endpoints.wcl_sites["www"] = "http://127.0.0.1:4100/";
  auto answer = call("get_wcl_site_bases", Json::object());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["www"], "http://127.0.0.1:4100");
  // The other sites come back as configured, and the equal sizes show that none is left out or
  // added.
  EXPECT_EQ((*answer)["vanilla"], state().endpoints.wcl_sites["vanilla"]);
  EXPECT_EQ(answer->size(), state().endpoints.wcl_sites.size());
}

TEST_F(WclClientTest, AuthStatusCommandWithoutCredentialsSendsNothing) {
  auto answer = call("get_wcl_auth_status", Json{{"flavor", "retail"}, {"verify", true}});
  ASSERT_TRUE(answer) << answer.error();
  // Comparing the dumped text fixes the order of the fields too, and shows that unknown values are
  // sent as null and not left out. A missing configuration is no error either.
  EXPECT_EQ(answer->dump(),
            R"({"configured":false,"source":"none","clientIdPreview":null,"verified":false,"limitPerHour":null,)"
            R"("pointsSpentThisHour":null,"pointsResetInSec":null,"error":null})");
  EXPECT_EQ(fake_.token_requests(), 0u);
  EXPECT_TRUE(fake_.queries().empty());
}

TEST_F(WclClientTest, AuthStatusVerifiesAgainstTheFlavoursApi) {
  store_credentials();
  fake_.respond([](const testing::WclSeenQuery&) {
    return testing::wcl_data(
        Json{{"rateLimitData", {{"limitPerHour", 3600}, {"pointsSpentThisHour", 12.5}, {"pointsResetIn", 1800}}}});
  });
  auto answer = call("get_wcl_auth_status", Json{{"flavor", "forever"}, {"verify", true}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->dump(),
            R"({"configured":true,"source":"settings","clientIdPreview":")" "clie\u2026-abc" R"(","verified":true,)"
            R"("limitPerHour":3600,"pointsSpentThisHour":12.5,"pointsResetInSec":1800,"error":null})");
  ASSERT_EQ(fake_.queries().size(), 1u);
  // The Forever flavour is checked on the fresh site, the one its API queries go to.
  EXPECT_EQ(fake_.queries()[0].site, "fresh");
  EXPECT_EQ(fake_.queries()[0].query, "query { rateLimitData { limitPerHour pointsSpentThisHour pointsResetIn } }");

  // Without verification nothing is sent; a failed token becomes the status's error.
  fake_.clear();
  auto quiet = call("get_wcl_auth_status", Json{{"flavor", "retail"}, {"verify", false}});
  ASSERT_TRUE(quiet);
  EXPECT_EQ((*quiet)["verified"], false);
  EXPECT_EQ(fake_.token_requests() + fake_.queries().size(), 0u);
  // The token from the first part is still cached and would be reused, so the changed credentials
  // check below would not be reached without this.
  state().wcl_token.lock()->reset();
  fake_.accept("Basic other");
  auto rejected = call("get_wcl_auth_status", Json{{"flavor", "retail"}, {"verify", true}});
  ASSERT_TRUE(rejected);
  // The command itself succeeds although the credentials were refused; the failure travels inside
  // the status, where the interface can show it.
  EXPECT_EQ((*rejected)["verified"], false);
  EXPECT_EQ((*rejected)["error"],
            "Warcraft Logs rejected your API credentials (Client authentication failed). Make sure Public Client was "
            "left unchecked.");
}

// The cached token has 9999 seconds left and belongs to the same client, so it would be reused if
// saving did not empty the cache. The single token request below shows that it does.
TEST_F(WclClientTest, SavingCredentialsStoresThemAndEmptiesTheCache) {
  *state().wcl_token.lock() = WclToken{"old", unix_now() + 9999, "client-abc"};
  fake_.respond([](const testing::WclSeenQuery&) { return testing::wcl_data(Json::object()); });
  // The blanks and the line break around the values are trimmed before they are stored, as the
  // loaded settings show.
  auto saved = call("save_wcl_credentials",
                    Json{{"clientId", " client-abc "}, {"clientSecret", "secret-xyz\n"}, {"flavor", "retail"}});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ((*saved)["verified"], true);  // no rateLimitData: still verified
  EXPECT_TRUE((*saved)["limitPerHour"].is_null());
  // The answer goes to the interface, so the secret must not appear anywhere in it.
  EXPECT_EQ(saved->dump().find("secret-xyz"), std::string::npos);
  EXPECT_EQ(fake_.token_requests(), 1u);  // the old token was dropped
  auto config = load_config(state().store);
  EXPECT_EQ(config.wcl_client_id, "client-abc");
  EXPECT_EQ(config.wcl_client_secret, "secret-xyz");

  // A null and a blank value both remove what was stored, and the cached token goes with them.
  auto cleared = call("save_wcl_credentials", Json{{"clientId", nullptr}, {"clientSecret", "  "}, {"flavor", "retail"}});
  ASSERT_TRUE(cleared);
  EXPECT_EQ((*cleared)["configured"], false);
  config = load_config(state().store);
  EXPECT_FALSE(config.wcl_client_id || config.wcl_client_secret);
  EXPECT_FALSE(state().wcl_token.lock()->has_value());

  // Set only now, because the step above expects no credentials at all. With nothing saved the
  // environment supplies them, and source says so. Both variables hold until the end of the test.
  testing::ScopedEnv id("WCL_CLIENT_ID", "client-abc"), secret("WCL_CLIENT_SECRET", "secret-xyz");
  auto from_env = call("save_wcl_credentials", Json{{"flavor", "retail"}});
  ASSERT_TRUE(from_env);
  EXPECT_EQ((*from_env)["source"], "env");
  EXPECT_EQ((*from_env)["verified"], true);
}

}  // namespace
}  // namespace corvanthe
