// SPDX-License-Identifier: GPL-3.0-or-later
// The sign-in pieces that need no server: PKCE, the authorization URL, the
// token endpoint's answers, the access-token cache, the refresh-token file
// and the provider presets.
#include "signin/AccessTokens.h"
#include "signin/OAuthClient.h"
#include "signin/Pkce.h"
#include "signin/Providers.h"
#include "signin/RefreshTokenStore.h"
#include "signin/SignInErrors.h"
#include "signin/TokenRequest.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

std::map<std::string, std::string> queryOf(const std::string& url)
{
    std::map<std::string, std::string> q;
    std::string rest = url.substr(url.find('?') + 1);
    while (!rest.empty()) {
        const std::string pair = rest.substr(0, rest.find('&'));
        q[pair.substr(0, pair.find('='))] = pair.substr(pair.find('=') + 1);
        rest = rest.find('&') == std::string::npos ? "" : rest.substr(rest.find('&') + 1);
    }
    return q;
}

TEST(Pkce, ChallengeAndVerifier)
{
    // RFC 7636 appendix B.
    EXPECT_EQ(PkceChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const TPkce p = MakePkce();
        ASSERT_EQ(p.Verifier.size(), 43u);
        EXPECT_EQ(p.Verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
        EXPECT_EQ(p.Challenge, PkceChallenge(p.Verifier));
        EXPECT_TRUE(seen.insert(p.Verifier).second);
    }
}

TEST(AuthorizationUrl, CarriesTheRequest)
{
    TOAuthClient c{"https://id.example/auth?tenant=x", "https://id.example/token", "client 1", "", "mail offline"};
    const std::string url = AuthorizationUrl(c, "http://127.0.0.1:4711/", "st-1", "ch-1", "joe@example.org");
    EXPECT_EQ(url.rfind("https://id.example/auth?tenant=x&", 0), 0u) << url;
    const std::map<std::string, std::string> expected = {
        {"tenant", "x"},
        {"response_type", "code"},
        {"client_id", "client%201"},
        {"redirect_uri", "http%3A%2F%2F127.0.0.1%3A4711%2F"},
        {"scope", "mail%20offline"},
        {"state", "st-1"},
        {"code_challenge", "ch-1"},
        {"code_challenge_method", "S256"},
        {"login_hint", "joe%40example.org"},
    };
    EXPECT_EQ(queryOf(url), expected);

    c.ClientId.clear();
    EXPECT_THROW(AuthorizationUrl(c, "http://127.0.0.1:1/", "s", "c"), ESignInError);
}

TEST(CheckEndpoint, HttpsOrThisMachine)
{
    const struct {
        const char* url;
        bool ok;
    } cases[] = {
        {"https://login.example/token", true},
        {"HTTPS://login.example/token", true},
        {"http://127.0.0.1:8080/token", true},
        {"http://localhost/token", true},
        {"http://[::1]:99/token", true},
        {"http://login.example/token", false},
        {"http://127.0.0.1.evil.example/token", false},
        {"http://user@evil.example/?127.0.0.1", false},
        {"http://joe:s3cret@id.example/token?key=s3cret", false},
        {"https://", false},
        {"ftp://login.example/", false},
        {"", false},
    };
    for (const auto& c : cases) {
        if (c.ok) {
            EXPECT_NO_THROW(CheckEndpoint(c.url, "token endpoint")) << c.url;
            continue;
        }
        try {
            CheckEndpoint(c.url, "token endpoint");
            ADD_FAILURE() << "taken: " << c.url;
        } catch (const ESignInError& e) {
            EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(EndpointForText("https://joe:pw@id.example/token?k=v"), "https://id.example/token");
}

TEST(ParseTokenResponse, ReadsAnswersAndRefusals)
{
    enum Outcome { Ok, Revoked, Failed };
    const struct {
        const char* name;
        long status;
        std::string body;
        bool refreshing;
        Outcome outcome;
        const char* textHas; // in the error text, or the access token
    } cases[] = {
        {"full answer", 200,
         R"({"access_token":"at-1","token_type":"Bearer","expires_in":3599,"refresh_token":"rt-1","scope":"mail"})",
         false, Ok, "at-1"},
        {"lower-case type, seconds as text", 200, R"({"access_token":"at-2","token_type":"bearer","expires_in":"60"})",
         true, Ok, "at-2"},
        {"refresh refused", 400, R"({"error":"invalid_grant","error_description":"Token has been revoked."})", true,
         Revoked, "Sign-in expired: press Sign in... in Configure"},
        {"code refused", 400, R"({"error":"invalid_grant"})", false, Failed, "sign in again"},
        {"unknown client", 401, R"({"error":"invalid_client"})", true, Failed, "client id"},
        {"other error with description", 400, R"({"error":"invalid_scope","error_description":"No\u0001 POP"})",
         false, Failed, "invalid_scope (No? POP)"},
        {"server fault without JSON", 503, "<html>busy</html>", true, Failed, "HTTP 503"},
        {"no access token", 200, R"({"token_type":"Bearer"})", false, Failed, "no access token"},
        {"not JSON", 200, "access_token=at", false, Failed, "could not be read"},
        {"not a bearer token", 200, R"({"access_token":"at-3","token_type":"mac"})", false, Failed, "Bearer"},
        {"token with a blank", 200, R"({"access_token":"at 4"})", false, Failed, "characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const TTokenResponse r = ParseTokenResponse(c.status, c.body, c.refreshing);
            ASSERT_EQ(c.outcome, Ok);
            EXPECT_EQ(r.AccessToken, c.textHas);
        } catch (const EGrantRevoked& e) {
            EXPECT_EQ(c.outcome, Revoked);
            EXPECT_STREQ(e.what(), c.textHas);
        } catch (const ESignInError& e) {
            EXPECT_EQ(c.outcome, Failed);
            EXPECT_NE(std::string(e.what()).find(c.textHas), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("at-"), std::string::npos) << "a token in: " << e.what();
        }
    }
    const TTokenResponse r = ParseTokenResponse(200, cases[0].body, false);
    EXPECT_EQ(r.RefreshToken, "rt-1");
    EXPECT_EQ(r.ExpiresIn, 3599s);
    const struct {
        const char* expiresIn;
        std::chrono::seconds read;
    } lifetimes[] = {
        {"-5", 0s}, {"59.9", 59s}, {"1e300", 365 * 24h}, {"18446744073709551615", 365 * 24h},
        {"\"nan\"", 0s}, {"\"x\"", 0s}, {"null", 0s},
    };
    for (const auto& l : lifetimes)
        EXPECT_EQ(ParseTokenResponse(200, std::string(R"({"access_token":"a","expires_in":)") + l.expiresIn + "}", false)
                      .ExpiresIn,
                  l.read)
            << l.expiresIn;
}

TEST(AccessTokenCache, HandsOutWhileFresh)
{
    const TSecretKey joe{"Joe", "pop.example", 995, "joe"};
    const TSecretKey ann{"Ann", "pop.example", 995, "ann"};
    const auto t0 = TAccessTokenCache::Clock::now();
    const struct {
        std::chrono::seconds expiresIn, later;
        bool fresh;
    } cases[] = {
        {3600s, 0s, true},
        {3600s, 3539s, true},
        {3600s, 3540s, false}, // within the minute's margin
        {3600s, 4000s, false},
        {30s, 0s, false},    // shorter than the margin: never handed out
        {0s, 539s, true},    // lifetime not stated: taken as ten minutes
        {0s, 540s, false},
    };
    for (const auto& c : cases) {
        TAccessTokenCache cache;
        cache.Put(joe, TTokenResponse{"at-joe", "", c.expiresIn, ""}, t0);
        EXPECT_EQ(cache.Fresh(joe, t0 + c.later).has_value(), c.fresh) << c.expiresIn.count() << " " << c.later.count();
        EXPECT_FALSE(cache.Fresh(ann, t0));
    }
    TAccessTokenCache cache;
    cache.Put(joe, TTokenResponse{"at-joe", "", 3600s, ""}, t0);
    cache.Put(ann, TTokenResponse{"at-ann", "", 3600s, ""}, t0);
    EXPECT_EQ(cache.Fresh(joe, t0), "at-joe");
    cache.Forget(joe);
    EXPECT_FALSE(cache.Fresh(joe, t0));
    EXPECT_EQ(cache.Fresh(ann, t0), "at-ann");
}

TEST(RefreshTokenFile, KeepsTokensForTheUserOnly)
{
    testsupport::ScratchDir dir("tolmu-tokens");
    const std::string path = dir.path + "/data/tolmu/oauth2-tokens.json";
    const TRefreshTokenStore store(TTokenPlace::File, path);
    const TSecretKey joe{"Joe", "pop.example", 995, "joe"};
    const TSecretKey joe110{"Joe plain", "pop.example", 110, "joe"};

    EXPECT_FALSE(store.Load(joe, 1)); // no file yet
    EXPECT_FALSE(store.Remove(joe, 1));
    store.Save(joe, "rt-1", 1);
    store.Save(joe110, "rt-2", 1);
    store.Save(joe, "rt-3", 1); // replaces
    EXPECT_EQ(store.Load(joe, 1), "rt-3");
    EXPECT_EQ(store.Load(joe110, 1), "rt-2");

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir.path + "/data/tolmu").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ::chmod(path.c_str(), 0644); // copied in carelessly
    EXPECT_EQ(store.Load(joe, 1), "rt-3");
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_TRUE(store.Remove(joe, 1));
    EXPECT_FALSE(store.Load(joe, 1));
    EXPECT_TRUE(store.Remove(joe110, 1));
    EXPECT_FALSE(std::filesystem::exists(path)); // the last token leaves no file

    std::ofstream(path) << "{\"tokens\": [";
    EXPECT_THROW(store.Load(joe, 1), Exception);
    store.Save(joe, "rt-4", 1); // a damaged file is replaced
    EXPECT_EQ(store.Load(joe, 1), "rt-4");

    ::setenv("XDG_DATA_HOME", "/xdg", 1);
    EXPECT_EQ(DefaultTokenFilePath(), "/xdg/tolmu/oauth2-tokens.json");
    ::setenv("XDG_DATA_HOME", "relative", 1); // not absolute: ignored
    ::setenv("HOME", "/home/joe", 1);
    EXPECT_EQ(DefaultTokenFilePath(), "/home/joe/.local/share/tolmu/oauth2-tokens.json");
}

// Whoever may write to the token folder could plant a token file (the
// user's mail client then signs in to their mailbox) or hold the lock: such
// a folder is refused for reading, writing and the keyring store's lock;
// another user's token file is never read (nor written over).
TEST(RefreshTokenFile, RefusesWhatOthersOwnOrMayWrite)
{
    const uid_t me = ::geteuid();
    const uid_t other = 65534; // only root can give a file away
    const struct {
        const char* what;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t fileOwner;
        const char* error; // nullptr: read and written as always
        bool folderRefused;
    } rows[] = {
        {"the user's own", 0700, me, me, nullptr, false},
        {"others may read", 0755, me, me, nullptr, false},
        {"the group may write", 0770, me, me, "Bad permissions on the sign-in token folder", true},
        {"every user may write", 0703, me, me, "Bad permissions on the sign-in token folder", true},
        {"another user's folder", 0700, other, me, "Bad owner of the sign-in token folder", true},
        {"another user's file", 0700, me, other, "belongs to user", false},
    };
    const TSecretKey joe{"Joe", "pop.example", 995, "joe"};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        if ((r.folderOwner != me || r.fileOwner != me) && me != 0)
            continue;
        testsupport::ScratchDir dir("tolmu-tokens");
        const std::string folder = dir.path + "/tolmu", path = folder + "/oauth2-tokens.json";
        const TRefreshTokenStore store(TTokenPlace::File, path);
        store.Save(joe, "rt-1", 1);
        ASSERT_EQ(::chown(path.c_str(), r.fileOwner, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::chown(folder.c_str(), r.folderOwner, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::chmod(folder.c_str(), r.folderMode), 0);

        std::string loaded, saveError, holdError;
        try {
            loaded = store.Load(joe, 1).value_or("(none)");
        } catch (const Exception& e) {
            loaded = e.what();
        }
        try {
            store.Save(joe, "rt-2", 1);
        } catch (const Exception& e) {
            saveError = e.what();
        }
        try {
            TRefreshTokenStore(TTokenPlace::Keyring, path).Hold(1);
        } catch (const Exception& e) {
            holdError = e.what();
        }
        if (!r.error) {
            EXPECT_EQ(loaded, "rt-1");
            EXPECT_EQ(saveError, "");
            EXPECT_EQ(store.Load(joe, 1), "rt-2");
        } else {
            EXPECT_NE(loaded.find(r.error), std::string::npos) << loaded;
            EXPECT_NE(saveError.find(r.error), std::string::npos) << saveError;
            EXPECT_NE(readFile(path).find("rt-1"), std::string::npos) << "left as it was";
        }
        EXPECT_EQ(holdError.empty(), !r.folderRefused) << holdError;
    }
}

TEST(ProviderPresets, ClientIdsFromTheUserOrTheBuild)
{
    for (const TProviderPreset& p : ProviderPresets())
        if (p.Id != "other") {
            EXPECT_NO_THROW(CheckEndpoint(p.AuthorizationEndpoint, "authorization endpoint")) << p.Id;
            EXPECT_NO_THROW(CheckEndpoint(p.TokenEndpoint, "token endpoint")) << p.Id;
        }
    const TProviderPreset& google = *FindProviderPreset("google");
    const TOAuthClient own = ClientFor(google, "my-id", "my-secret");
    EXPECT_EQ(own.ClientId, "my-id");
    EXPECT_EQ(own.ClientSecret, "my-secret");
    const TOAuthClient builtIn = ClientFor(google, "", "ignored");
    EXPECT_EQ(builtIn.ClientId, google.BuiltInClientId);
    EXPECT_EQ(builtIn.ClientSecret, google.BuiltInClientSecret);
    // A public client sends no secret even when one is typed.
    EXPECT_EQ(ClientFor(*FindProviderPreset("microsoft"), "id", "typed").ClientSecret, "");
    EXPECT_EQ(FindProviderPreset("nope"), nullptr);
}

} // namespace
