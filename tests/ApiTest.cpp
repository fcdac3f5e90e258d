#include <corvanel/Api.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "HeapCounter.h"
#include "remote/Http.h"

namespace corvanel {
namespace {

// Every block from operator new is counted by the thread that takes it and by the thread that
// gives it back, so that the server's thread does not blur what a call costs the client's.
// libcurl's own buffers come from malloc and are not counted.
using corvanel::testing::heap::peakOf;

using namespace std::string_view_literals;

// A real HTTP server on 127.0.0.1 and a port of the system's choosing, serving every GET with
// `answer` and recording each request target as it arrived.
class Service {
 public:
  using Answer = std::function<void(const httplib::Request&, httplib::Response&)>;

  Service() : Service(json(R"({"label":"pos"})")) {}
  explicit Service(Answer answer,
                   std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
      : answer_(std::move(answer)), server_(std::move(server)) {
    server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      {
        const std::lock_guard lock(mutex_);
        targets_.push_back(request.target);
        params_.push_back(request.params);
      }
      answer_(request, response);
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() is only heard once the server runs.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Service() { stop(); }

  void stop() {
    if (!thread_.joinable()) return;
    server_->stop();
    thread_.join();
  }

  static Answer json(std::string body, int status = 200) {
    return [body = std::move(body), status](const httplib::Request&, httplib::Response& response) {
      response.status = status;
      response.set_content(body, "application/json");
    };
  }

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/api.cgi?"; }
  std::vector<std::string> targets() const {
    const std::lock_guard lock(mutex_);
    return targets_;
  }
  httplib::Params lastParams() const {
    const std::lock_guard lock(mutex_);
    return params_.empty() ? httplib::Params{} : params_.back();
  }

 private:
  Answer answer_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = -1;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  std::vector<httplib::Params> params_;
};

std::optional<std::string> answerText(const Api& api) {
  if (!api.jsonOutputDict()) return std::nullopt;
  return api.jsonOutputDict()->toString();
}

// ---- The client's state --------------------------------------------------------------------------

TEST(ApiTest, NewClientHoldsAnEmptyObject) {
  const Api api;
  ASSERT_NE(api.jsonOutputDict(), nullptr);
  EXPECT_EQ(*api.jsonOutputDict(), JsonValue(JsonValue::Object{}));
  EXPECT_EQ(api.baseAddress(), Api::kDefaultBaseAddress);
  EXPECT_EQ(api.baseAddress(), "http://127.0.0.1:8765/api.cgi?");
  EXPECT_EQ(Api("http://example.invalid/api.cgi?").baseAddress(), "http://example.invalid/api.cgi?");
  EXPECT_TRUE(Api("http://example.invalid/api.cgi?").jsonOutputDict()->isObject());
}

TEST(ApiTest, PropertiesAreSharedNotCopied) {
  Api api;
  auto value = std::make_shared<JsonValue>(JsonValue::Array{1});
  api.setJsonOutputDict(value);
  EXPECT_EQ(api.jsonOutputDict(), value);
  api.setJsonOutputDict(nullptr);
  EXPECT_EQ(api.jsonOutputDict(), nullptr);
  api.setBaseAddress("https://elsewhere.invalid/api.cgi?");
  EXPECT_EQ(api.baseAddress(), "https://elsewhere.invalid/api.cgi?");
}

// ---- The request ---------------------------------------------------------------------------------

TEST(ApiTest, SendsTheExactRequestTarget) {
  struct Case {
    std::string_view sentence;
    std::optional<std::string_view> classifier, domain;
    std::string_view target;
  };
  const Case cases[] = {
      {"good", std::nullopt, std::nullopt, "string=good&classifier=MaxentClassifier&domain=movies"},
      {"good", "NaiveBayes", "tweets", "string=good&classifier=NaiveBayes&domain=tweets"},
      {"good", ""sv, ""sv, "string=good&classifier=&domain="},  // empty is sent empty
      {"", std::nullopt, "movies"sv, "string=&classifier=MaxentClassifier&domain=movies"},
      {"This was one of the bad movies. Will Never watch it again", "MaxentClassifier", "movies",
       "string=This%20was%20one%20of%20the%20bad%20movies.%20Will%20Never%20watch%20it%20again"
       "&classifier=MaxentClassifier&domain=movies"},
      {"a&b=c#d+e%f?g", "x&y", "z=w", "string=a%26b%3Dc%23d%2Be%25f%3Fg&classifier=x%26y&domain=z%3Dw"},
      {"Az09-._~", "WSD-SentiWordNet", "movies", "string=Az09-._~&classifier=WSD-SentiWordNet&domain=movies"},
      {"/:@!$'()*,;[]\"<>\\^`{|}", std::nullopt, std::nullopt,
       "string=%2F%3A%40%21%24%27%28%29%2A%2C%3B%5B%5D%22%3C%3E%5C%5E%60%7B%7C%7D"
       "&classifier=MaxentClassifier&domain=movies"},
      {"caf\xc3\xa9 \xe2\x98\x95 \xf0\x9f\x98\x80", std::nullopt, std::nullopt,
       "string=caf%C3%A9%20%E2%98%95%20%F0%9F%98%80&classifier=MaxentClassifier&domain=movies"},
      {"tab\there\nnul\0end\x7f\xff"sv, std::nullopt, std::nullopt,
       "string=tab%09here%0Anul%00end%7F%FF&classifier=MaxentClassifier&domain=movies"},
  };
  Service service;
  Api api(service.base());
  for (const auto& c : cases) {
    api.sentiClassifier(c.sentence, c.classifier, c.domain);
    ASSERT_FALSE(service.targets().empty());
    EXPECT_EQ(service.targets().back(), "/api.cgi?" + std::string(c.target)) << c.sentence;
    EXPECT_EQ(answerText(api), R"({"label":"pos"})");
  }
  EXPECT_EQ(service.targets().size(), std::size(cases));
}

TEST(ApiTest, ReservedCharactersStayInsideTheOneValue) {
  Service service;
  Api api(service.base());
  const std::string sentence = "rock & roll = 100% #1? a+b";
  api.sentiClassifier(sentence, "c", "d");
  const auto params = service.lastParams();
  EXPECT_EQ(params.size(), 3u);
  ASSERT_EQ(params.count("string"), 1u);
  EXPECT_EQ(params.find("string")->second, sentence);
  EXPECT_EQ(params.find("classifier")->second, "c");
  EXPECT_EQ(params.find("domain")->second, "d");
}

// ---- The answer ----------------------------------------------------------------------------------

TEST(ApiTest, StoresWhatTheReaderGivesForTheBody) {
  const auto deep = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  struct Case {
    std::string body;
    int status;
    std::optional<std::string> stored;  // toString() of jsonOutputDict, or absent
  };
  const Case cases[] = {
      {R"({"label": "neg", "p": 0.25, "q": 1.5e3})", 200, R"({"label":"neg","p":0.25,"q":15e2})"},
      {"[1, 2]", 200, "[1,2]"},  // an array is stored as it is
      {R"({"a": 1, "a": 2})", 200, R"({"a":2})"},
      {deep(32), 200, deep(32)},
      {deep(33), 200, std::nullopt},
      {"", 200, std::nullopt},
      {R"("pos")", 200, std::nullopt},
      {"42", 200, std::nullopt},
      {"<html>not json</html>", 200, std::nullopt},
      {R"({"label": "pos"} trailing)", 200, std::nullopt},
      {"[1e128]", 200, std::nullopt},
      {"\xef\xbb\xbf{}", 200, std::nullopt},
      // An error status still hands its body to the reader.
      {R"({"error": "unknown classifier"})", 400, R"({"error":"unknown classifier"})"},
      {R"({"error": "down"})", 503, R"({"error":"down"})"},
      {"Not Found", 404, std::nullopt},
  };
  for (const auto& c : cases) {
    Service service(Service::json(c.body, c.status));
    Api api(service.base());
    api.sentiClassifier("a sentence");
    EXPECT_EQ(answerText(api), c.stored) << c.body.substr(0, 80);
    EXPECT_EQ(service.targets().size(), 1u);
  }
}

TEST(ApiTest, EveryCallReplacesTheStoredValue) {
  std::string body = "[1]";
  Service service([&body](const httplib::Request&, httplib::Response& response) {
    response.set_content(body, "application/json");
  });
  Api api(service.base());
  api.sentiClassifier("one");
  EXPECT_EQ(answerText(api), "[1]");
  body = "[2]";
  api.sentiClassifier("two");
  EXPECT_EQ(answerText(api), "[2]");
  body = "not json";
  api.sentiClassifier("three");
  EXPECT_EQ(api.jsonOutputDict(), nullptr);
}

// ---- Failures of the fetch -----------------------------------------------------------------------

TEST(ApiTest, RefusedConnectionLeavesNothingAlsoAfterAnAnswer) {
  Service service;
  Api api(service.base());
  api.sentiClassifier("first");
  ASSERT_NE(api.jsonOutputDict(), nullptr);
  service.stop();  // nothing listens on the port any more
  api.sentiClassifier("second");
  EXPECT_EQ(api.jsonOutputDict(), nullptr);
}

TEST(ApiTest, MalformedAddressSendsNothing) {
  Service service;
  const std::string hostPort = "127.0.0.1:" + std::to_string(service.port());
  const std::string cases[] = {
      "",
      hostPort + "/api.cgi?",  // libcurl would guess http for this
      "//" + hostPort + "/api.cgi?",
      "ftp://" + hostPort + "/api.cgi?",
      "file:///api.cgi?",
      "http:" + hostPort + "/api.cgi?",
      "http:/" + hostPort + "/api.cgi?",
      "http:///api.cgi?",
      "http://:" + std::to_string(service.port()) + "/api.cgi?",
      "http://" + hostPort + "/api cgi?",
      "http://" + hostPort + "/api.cgi?x=%zz&",
      "http://" + hostPort + "/api.cgi?x=%4&",
      "http://" + hostPort + "/api.cgi?x=\x7f&",
      "http://" + hostPort + "/caf\xc3\xa9/api.cgi?",
      "http://" + hostPort + "/api.cgi?x=<y>&",
      "http://" + hostPort + "/a#b#c?",
      "http://127.0.0.1:99999/api.cgi?",
      "http://127.0.0.1:8a/api.cgi?",
      "http://user@name@" + hostPort + "/api.cgi?",
      "http://[127.0.0.1]:" + std::to_string(service.port()) + "/api.cgi?",
      "http://[::1/api.cgi?",
      " http://" + hostPort + "/api.cgi?",
      "http://" + hostPort + "/api.cgi?\n",
      "http\\://" + hostPort + "/api.cgi?",
  };
  for (const auto& base : cases) {
    Api api(base);
    api.sentiClassifier("good");
    EXPECT_EQ(api.jsonOutputDict(), nullptr) << base;
  }
  EXPECT_TRUE(service.targets().empty()) << service.targets().front();
}

TEST(ApiTest, WellFormedAddressesInTheirVariety) {
  Service service;
  const std::string port = std::to_string(service.port());
  const std::string cases[] = {
      "HTTP://127.0.0.1:" + port + "/api.cgi?",
      "Http://127.0.0.1:" + port + "/api.cgi?",
      "http://user:pa%20ss@127.0.0.1:" + port + "/api.cgi?",
      "http://127.0.0.1:" + port + "/some/path;v=1/api.cgi?",
      "http://127.0.0.1:" + port + "/api.cgi?key=a/b:d@e!$'()*+,;f=g&",
      "http://127.0.0.1:0" + port + "/api.cgi?",
      "http://127.0.0.1:" + port + "/%41pi.cgi?",
  };
  for (const auto& base : cases) {
    Api api(base);
    api.sentiClassifier("good");
    EXPECT_EQ(answerText(api), R"({"label":"pos"})") << base;
  }
  EXPECT_EQ(service.targets().size(), std::size(cases));
}

// A certificate for 127.0.0.1 that no authority signed, made with the openssl tool in a scratch
// folder that goes with the object.
class SelfSignedCertificate {
 public:
  SelfSignedCertificate() {
    char folder[] = "/tmp/corvanel-tls-XXXXXX";
    if (mkdtemp(folder) == nullptr) return;
    folder_ = folder;
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
        key() + "' -out '" + certificate() + "' >/dev/null 2>&1";
    made_ = std::system(command.c_str()) == 0;
  }
  ~SelfSignedCertificate() {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  bool made() const { return made_; }
  std::string certificate() const { return folder_ + "/certificate.pem"; }
  std::string key() const { return folder_ + "/key.pem"; }

 private:
  std::string folder_;
  bool made_ = false;
};

TEST(ApiTest, CertificateThatDoesNotVerifyFailsTheFetch) {
  const SelfSignedCertificate certificate;
  if (!certificate.made()) GTEST_SKIP() << "the openssl tool could not make a certificate";
  auto server =
      std::make_unique<httplib::SSLServer>(certificate.certificate().c_str(), certificate.key().c_str());
  ASSERT_TRUE(server->is_valid());
  Service service(Service::json("[1]"), std::move(server));
  Api api("https://127.0.0.1:" + std::to_string(service.port()) + "/api.cgi?");
  api.sentiClassifier("good");
  EXPECT_EQ(api.jsonOutputDict(), nullptr);
  EXPECT_TRUE(service.targets().empty());  // the handshake failed before any request

  // The server itself works for a client that does not verify.
  httplib::SSLClient unchecked("127.0.0.1", service.port());
  unchecked.enable_server_certificate_verification(false);
  const auto response = unchecked.Get("/api.cgi?x=1");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, "[1]");
}

TEST(ApiTest, FollowsAtMostFiveRedirectsAndOnlyToHttp) {
  // /hop/N sends the client on to /hop/N-1; /hop/0 answers.
  Service service([](const httplib::Request& request, httplib::Response& response) {
    const std::string_view path = request.path;
    if (path.starts_with("/hop/") && path != "/hop/0") {
      response.set_redirect("/hop/" + std::to_string(std::stoi(std::string(path.substr(5))) - 1));
    } else if (path == "/elsewhere") {
      response.set_redirect(request.get_param_value("to"));
    } else {
      response.set_content("[\"arrived\"]", "application/json");
    }
  });
  const std::string root = "http://127.0.0.1:" + std::to_string(service.port());
  struct Case {
    std::string base;
    std::optional<std::string> stored;
  };
  const Case cases[] = {
      {root + "/hop/5?", R"(["arrived"])"},
      {root + "/hop/6?", std::nullopt},
      {root + "/elsewhere?to=" + root + "/fine&", R"(["arrived"])"},
      {root + "/elsewhere?to=ftp://127.0.0.1/x&", std::nullopt},
      {root + "/elsewhere?to=file:///etc/hostname&", std::nullopt},
      {root + "/elsewhere?to=dict://127.0.0.1:" + std::to_string(service.port()) + "/&", std::nullopt},
      {root + "/elsewhere?to=gopher://127.0.0.1:" + std::to_string(service.port()) + "/&", std::nullopt},
  };
  for (const auto& c : cases) {
    Api api(c.base);
    api.sentiClassifier("good");
    EXPECT_EQ(answerText(api), c.stored) << c.base;
  }
}

TEST(ApiTest, BodyOverOneMebibyteFailsTheFetch) {
  constexpr std::size_t kLimit = std::size_t{1} << 20;
  static_assert(kLimit == http::kMaxBodyBytes);
  // "[", spaces, "]": valid JSON of any length, so only the size can make it fail.
  const auto body = [](std::size_t size) { return "[" + std::string(size - 2, ' ') + "]"; };
  struct Case {
    std::size_t size;
    bool chunked;  // without a Content-Length, the limit is met while the body arrives
    bool stored;
  };
  const Case cases[] = {
      {kLimit, false, true},     {kLimit + 1, false, false},           {kLimit, true, true},
      {kLimit + 1, true, false}, {std::size_t{16} << 20, true, false},
  };
  for (const auto& c : cases) {
    const auto text = std::make_shared<std::string>(body(c.size));
    Service service([&c, text](const httplib::Request&, httplib::Response& response) {
      if (!c.chunked) {
        response.set_content(*text, "application/json");
        return;
      }
      response.set_chunked_content_provider(
          "application/json", [text](std::size_t offset, httplib::DataSink& sink) {
            if (offset >= text->size()) {
              sink.done();
              return true;
            }
            const std::size_t piece = std::min<std::size_t>(1 << 16, text->size() - offset);
            return sink.write(text->data() + offset, piece);
          });
    });
    Api api(service.base());
    api.sentiClassifier("big");
    EXPECT_EQ(api.jsonOutputDict() != nullptr, c.stored) << c.size << (c.chunked ? " chunked" : "");
  }
}

// `element` repeated in one array, as often as fits in `bytes`.
std::string arrayOf(std::string_view element, std::size_t bytes) {
  std::string text = "[";
  text.append(element);
  while (text.size() + 1 + element.size() + 1 <= bytes) text.append(",").append(element);
  return text += "]";
}

// The bound that Api.h states, for the shapes of body that cost the most for their size.
TEST(ApiTest, AnAnswerCostsAtMostFortyMebibytes) {
  constexpr std::int64_t kBound = std::int64_t{40} << 20;
  const std::string shapes[] = {
      "0",                                                // the most values
      "[0]",                                              // the most arrays of one value
      std::string(31, '[') + "0" + std::string(31, ']'),  // the most nested arrays
      R"({"":0})",                                        // the most objects of one member
  };
  for (const auto& element : shapes) {
    const auto body = std::make_shared<std::string>(arrayOf(element, http::kMaxBodyBytes));
    ASSERT_GT(body->size(), http::kMaxBodyBytes - element.size() - 2);
    Service service([body](const httplib::Request&, httplib::Response& response) {
      response.set_content(*body, "application/json");
    });
    Api api(service.base());
    const std::int64_t peak = peakOf([&api] { api.sentiClassifier("costly"); });
    EXPECT_LE(peak, kBound) << element;
    EXPECT_GT(peak, std::int64_t{20} << 20) << element << ": the counting missed the answer";
    EXPECT_TRUE(answerText(api) == *body) << element;
  }
}

}  // namespace
}  // namespace corvanel
