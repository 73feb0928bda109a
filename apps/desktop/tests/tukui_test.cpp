// The Tukui client against a loopback Tukui: one record per slug, the two-slug search, the
// site name in its messages, the detail record, and slugs that must not reach a path.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "loopback_server.hpp"
#include "providers/open_sources/tukui.hpp"
#include "records/record.hpp"

namespace corvanthe {
namespace {

using testing::LoopbackServer;
using testing::RequestRecorder;

// Serves canned JSON replies from a loopback server and checks what the search, fetch, detail and
// release-note calls make of them. Each request is recorded and then answered from replies_, so a
// test changes a reply there and calls again to see the effect. The recorder shows which slugs
// were asked for, which proves that some queries and slugs cause no request at all. This first
// record has every field filled in, as a contrast to the sparse one below.
constexpr const char* kElvui = R"({"name":"ElvUI","version":"13.74","url":"https://tukui.example/elvui.zip",
  "author":"Elv","web_url":"https://tukui.example/elvui","small_desc":"A full UI replacement.",
  "desc":"Long text","last_update":"2024-08-01","patch":["11.0.2","1.15.4","4.4.0","5.5.0","11.0.5"],"id":2})";
// The author is null, and both descriptions, the page address and the date are missing, so this
// record brings out the fallback values.
constexpr const char* kTukui = R"({"name":"Tukui","version":"20.45","url":"https://tukui.example/tukui.zip",
  "author":null,"patch":["11.0.2"]})";

class TukuiTest : public ::testing::Test {
 protected:
  TukuiService service() { return {http_, server_.url(), "https://tukui.example", "tukui.example"}; }
  // Cuts "/v1/addon/" off each recorded path, so "/v1/addon/elvui" gives "elvui". The list covers
  // the whole test so far, not just the last call.
  std::vector<std::string> slugs_asked() const {
    std::vector<std::string> slugs;
    for (const auto& seen : recorder_.seen()) slugs.push_back(seen.path.substr(std::string("/v1/addon/").size()));
    return slugs;
  }
  std::vector<std::string> found(std::string_view query, Flavor flavor = Flavor::Unknown) {
    std::vector<std::string> ids;
    for (const auto& r : search_tukui(service(), query, flavor, {})) ids.push_back(r.external_id);
    return ids;
  }

  // Read when a request arrives, so a changed entry takes effect with the next call. It and the
  // recorder are declared before the server because members are destroyed in reverse order, and
  // the server's handler uses both.
  std::map<std::string, std::pair<int, std::string>> replies_ = {{"elvui", {200, kElvui}}, {"tukui", {200, kTukui}}};
  RequestRecorder recorder_;
  LoopbackServer server_{[this](httplib::Server& s) {
    s.Get(R"(/v1/addon/(.*))", recorder_.handler([this](const httplib::Request& req, httplib::Response& res) {
      auto found = replies_.find(req.matches[1].str());
      // A slug without an entry is answered with 404.
      if (found == replies_.end()) {
        res.status = 404;
        return;
      }
      res.status = found->second.first;
      res.set_content(found->second.second, "application/json");
    }));
  }};
  HttpClient http_;
};

TEST_F(TukuiTest, SearchKeepsTheSlugsThatFitTheQueryAndFlavour) {
  EXPECT_EQ(found(""), (std::vector<std::string>{"elvui", "tukui"}));
  EXPECT_EQ(found("  TukUI "), std::vector<std::string>{"tukui"});
  EXPECT_EQ(found("elv"), std::vector<std::string>{"elvui"});
  // A query may be longer than the slug: "elvui skins" contains "elvui", just as "elv" is
  // contained in it.
  EXPECT_EQ(found("elvui skins"), std::vector<std::string>{"elvui"});
  EXPECT_EQ(found("ui"), (std::vector<std::string>{"elvui", "tukui"}));
  // The five searches add up to seven requests, two each for "" and "ui" and one for each of the
  // others. Slugs that do not fit are not fetched, and repeated ones are fetched again.
  EXPECT_EQ(slugs_asked(), (std::vector<std::string>{"elvui", "tukui", "tukui", "elvui", "elvui", "elvui", "tukui"}));
  EXPECT_EQ(recorder_.last().header("User-Agent"), "Corvanthe/0.1");

  const auto asked = recorder_.count();
  EXPECT_TRUE(found("bartender").empty());
  EXPECT_EQ(recorder_.count(), asked) << "a query that fits no slug sends nothing";

  // Tukui lists only retail: gone for classic era, kept for unknown; a 503 drops one slug.
  EXPECT_EQ(found("", Flavor::ClassicEra), std::vector<std::string>{"elvui"});
  replies_["elvui"] = {503, ""};
  // ElvUI lists 11.0.2 and would fit retail, so its absence here comes from the 503 alone.
  EXPECT_EQ(found("", Flavor::Retail), std::vector<std::string>{"tukui"});
}

TEST_F(TukuiTest, SearchResultsAndDefaults) {
  auto results = search_tukui(service(), "", Flavor::Retail, {"tukui"});
  ASSERT_EQ(results.size(), 2u);
  // Comparing the dump fixes the field order too. Only four of the five patches appear in a search
  // result, whereas the details further down list all five. The version doubles as the file id.
  EXPECT_EQ(json::to_value(results[0]).dump(),
            R"({"provider":"tuk_ui","externalId":"elvui","name":"ElvUI","author":"Elv",)"
            R"("summary":"A full UI replacement.","downloadCount":0,"thumbnailUrl":null,)"
            R"("websiteUrl":"https://tukui.example/elvui","manualDownloadUrl":null,"sourceUrl":null,)"
            R"("latestVersion":"13.74","latestFileId":"13.74","allowModDistribution":true,"installed":false,)"
            R"("categories":["UI Suite"],"gameVersions":["11.0.2","1.15.4","4.4.0","5.5.0"],)"
            R"("lastUpdated":"2024-08-01","screenshots":[]})");
  // The values missing from the sparse record are filled in: the name serves as author, the page
  // address is the site plus the slug, and the summary is a stock sentence.
  const auto& tukui = results[1];
  EXPECT_EQ(tukui.author, "Tukui");
  EXPECT_EQ(tukui.summary, "Official UI replacement from tukui.example");
  EXPECT_EQ(tukui.website_url, "https://tukui.example/tukui");
  EXPECT_EQ(tukui.last_updated, std::nullopt);
  EXPECT_TRUE(tukui.installed);

  // An empty short description is kept as it is; the stock sentence stands in only for a missing
  // one. A null patch list is accepted when the flavour is unknown.
  replies_["tukui"] = {200, R"({"name":"Tukui","version":"1","url":"u","small_desc":"","patch":null})"};
  auto empty_summary = search_tukui(service(), "tukui", Flavor::Unknown, {});
  ASSERT_EQ(empty_summary.size(), 1u);
  EXPECT_EQ(empty_summary[0].summary, "");
}

TEST_F(TukuiTest, FetchFailuresNameTheSite) {
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  // A missing url and a null version both make the reply invalid, whereas the null author in
  // kTukui does not.
  for (const auto& c : {Case{503, "", "tukui.example is temporarily unavailable."},
                        Case{200, R"({"name":"ElvUI","version":"1"})", "Received an invalid addon response from tukui.example."},
                        Case{200, R"({"name":"ElvUI","version":null,"url":"u"})",
                             "Received an invalid addon response from tukui.example."}}) {
    replies_["elvui"] = {c.status, c.body};
    auto entry = fetch_tukui_addon(service(), "elvui");
    ASSERT_FALSE(entry) << c.body;
    EXPECT_EQ(entry.error(), c.message);
  }
  HttpClient http;
  // Nothing is expected to listen on port 1, so the connection itself fails, which has its own
  // message apart from a 503.
  auto unreachable = fetch_tukui_addon({http, "http://127.0.0.1:1", "", "tukui.example"}, "elvui");
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error(), "Could not reach tukui.example right now.");

  const auto before = recorder_.count();
  // Each of these would be empty, or change the path or query, or is not in lower case. They get
  // the same answer as an unknown slug, but the unchanged count shows that it is given without
  // asking the server.
  for (const char* hostile : {"", "ElvUI", "../v1/addons", "elvui/../x", "elvui?x", "elv ui"}) {
    auto entry = fetch_tukui_addon(service(), hostile);
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error(), "Addon was not found on tukui.example.") << hostile;
  }
  EXPECT_EQ(recorder_.count(), before) << "a hostile slug sends no request";
}

TEST_F(TukuiTest, DetailsAndReleaseNotes) {
  auto details = tukui_addon_details(service(), "elvui");
  ASSERT_TRUE(details) << details.error();
  // The single file entry is built from the version: "13.74" becomes the id and "v13.74" the
  // display name.
  EXPECT_EQ(json::to_value(*details).dump(),
            R"({"provider":"tuk_ui","externalId":"elvui","name":"ElvUI","author":"Elv",)"
            R"("summary":"A full UI replacement.","description":"Long text","downloadCount":0,"thumbnailUrl":null,)"
            R"("websiteUrl":"https://tukui.example/elvui","manualDownloadUrl":null,"sourceUrl":null,)"
            R"("lastUpdated":"2024-08-01","categories":["UI Suite"],)"
            R"("gameVersions":["11.0.2","1.15.4","4.4.0","5.5.0","11.0.5"],"screenshots":[],)"
            R"("allowModDistribution":true,"latestVersion":"13.74","latestFileId":"13.74",)"
            R"("files":[{"fileId":"13.74","displayName":"v13.74","gameVersion":"","releaseType":"release"}]})");
  EXPECT_EQ(tukui_addon_changelog(service(), "elvui"), "Long text");

  auto plain = tukui_addon_details(service(), "tukui");
  ASSERT_TRUE(plain);
  // Unlike the search, the details leave a missing summary empty and do not put in the stock
  // sentence.
  EXPECT_EQ(plain->summary, "");
  EXPECT_EQ(plain->description, "");
  EXPECT_EQ(plain->website_url, "https://tukui.example/tukui");
  EXPECT_EQ(tukui_addon_changelog(service(), "tukui"), "");

  // Without a long text the short one takes its place, both as the description and as the release
  // notes. With neither, as above, the result is empty text and not an error.
  replies_["tukui"] = {200, R"({"name":"Tukui","version":"1","url":"u","small_desc":"Short"})"};
  EXPECT_EQ(tukui_addon_changelog(service(), "tukui"), "Short");
  EXPECT_EQ(tukui_addon_details(service(), "tukui")->description, "Short");
  EXPECT_EQ(tukui_addon_details(service(), "x/y").error(), "Addon was not found on tukui.example.");
}

}  // namespace
}  // namespace corvanthe
