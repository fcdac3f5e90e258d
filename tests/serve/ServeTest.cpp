// The sentiment service as clients meet it: a real server on 127.0.0.1, port 0, driven by the
// library's own client and by raw sockets.
#include <corvanel/Api.h>
#include <corvanel/JsonValue.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ServeTestSupport.h"

namespace corvanel::serve {
namespace {

using testing::bodyOf;
using testing::get;
using testing::RunningService;
using testing::Socket;
using testing::statusOf;

// Gives NAN for a missing or non-numeric value, which then fails the comparisons in checkAnswer
// instead of passing as a zero. Integers are accepted as well as decimals, since a probability may
// be written as 1 or 0.
double numberOf(const JsonValue* value) {
  if (value == nullptr) return NAN;
  if (const auto* integer = value->asInteger()) return static_cast<double>(*integer);
  // The decimal is turned back into its JSON text and read from there as a double.
  if (const auto* decimal = value->asDecimal()) return std::stod(JsonValue(*decimal).toString());
  return NAN;
}

// What checkAnswer hands back. After a failed shape check the label is empty, which equals neither
// "pos" nor "neg", so the caller's own comparison fails too.
struct Checked {
  std::string label;
  double negative;
  double positive;
};

// The answer's shape, as DESIGN fixes it, checked; its label and probabilities returned.
Checked checkAnswer(const std::shared_ptr<JsonValue>& answer, std::string_view classifier,
                    std::string_view domain) {
  EXPECT_TRUE(answer && answer->isObject());
  // EXPECT_TRUE records a failure but goes on, so this return keeps the lines below from using a
  // null answer.
  if (!answer || !answer->isObject()) return {};
  const auto* label = answer->find("label");
  const auto* probabilities = answer->find("probabilities");
  EXPECT_TRUE(label && label->asString());
  EXPECT_TRUE(probabilities && probabilities->isObject());
  EXPECT_EQ(*answer->find("classifier")->asString(), classifier);
  EXPECT_EQ(*answer->find("domain")->asString(), domain);
  if (!label || !label->asString() || !probabilities || !probabilities->isObject()) return {};
  const double negative = numberOf(probabilities->find("neg")),
               positive = numberOf(probabilities->find("pos"));
  EXPECT_NEAR(negative + positive, 1.0, 1e-5);
  // A tie must be labelled "neg", because "pos" needs the strictly greater probability.
  EXPECT_EQ(*label->asString(), positive > negative ? "pos" : "neg");
  return {*label->asString(), negative, positive};
}

// Two domains times three classifiers, each with one clearly positive and one clearly negative
// text, make twelve requests through a single client object.
TEST(Serve, EveryClassifierAndDomainAnswersThroughTheClient) {
  const RunningService service;
  Api api(service.base());
  for (const std::string_view domain : {"movies", "tweets"})
    for (const std::string_view classifier : {"NaiveBayes", "MaxentClassifier", "WSD-SentiWordNet"}) {
      SCOPED_TRACE(std::string(domain) + "/" + std::string(classifier));
      api.sentiClassifier("a wonderful, moving and beautiful film, I loved it", classifier, domain);
      EXPECT_EQ(checkAnswer(api.jsonOutputDict(), classifier, domain).label, "pos");
      api.sentiClassifier("a boring, stupid and awful film, I hated it", classifier, domain);
      EXPECT_EQ(checkAnswer(api.jsonOutputDict(), classifier, domain).label, "neg");
    }
}

// Three sentences, each with its own pairing of classifier and domain, whose labels a change to
// the built-in models must keep.
TEST(Serve, TheDemonstrationsSentencesGetTheirLabels) {
  const RunningService service;
  Api api(service.base());
  api.sentiClassifier("This was one of the bad movies. Will Never watch it again", "MaxentClassifier",
                      "movies");
  EXPECT_EQ(checkAnswer(api.jsonOutputDict(), "MaxentClassifier", "movies").label, "neg");
  api.sentiClassifier("This was one of the best movies. Will surely watch it again", "NaiveBayes", "tweets");
  EXPECT_EQ(checkAnswer(api.jsonOutputDict(), "NaiveBayes", "tweets").label, "pos");
  api.sentiClassifier("This was one of the best movies. Will surely watch it again", "WSD-SentiWordNet",
                      "movies");
  EXPECT_EQ(checkAnswer(api.jsonOutputDict(), "WSD-SentiWordNet", "movies").label, "pos");
}

// The bodies are compared byte for byte, so leaving out the names must give the very answer that
// naming MaxentClassifier and movies gives, whatever the order of the parameters.
TEST(Serve, AbsentNamesAreTheClientsDefaultsAndParametersComeInAnyOrder) {
  const RunningService service;
  const auto absent = bodyOf(get(service.port(), "/api.cgi?string=great%20fun"));
  const auto named =
      bodyOf(get(service.port(), "/api.cgi?domain=movies&string=great%20fun&classifier=MaxentClassifier"));
  const auto answer = JsonValue::parse(absent);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer->find("classifier")->asString(), "MaxentClassifier");
  EXPECT_EQ(*answer->find("domain")->asString(), "movies");
  EXPECT_EQ(absent, named);
}

TEST(Serve, EachErrorHasItsStatusAndAJsonMessage) {
  const RunningService service;
  struct Case {
    std::string request;
    int status;
    std::string inMessage;
  };
  // Starts with the space after the target and ends after a header line. A case therefore adds
  // "\r\n" for the blank line, or more headers first.
  const std::string head = " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
  // The cases separate neighbouring errors. "%FF%FE" is good hex but bad UTF-8, while "a%2" lacks
  // a hex digit. An empty classifier counts as given, so it is an unknown name with 404 and does
  // not fall back to the default. In the 414 case the 8192 letters alone fill the limit, and the
  // rest of the line exceeds it.
  const std::vector<Case> cases = {
      {"GET /api.cgi?classifier=NaiveBayes" + head + "\r\n", 400, "\"string\""},
      {"GET /api.cgi" + head + "\r\n", 400, "\"string\""},
      {"GET /api.cgi?string=%FF%FE" + head + "\r\n", 400, "UTF-8"},
      {"GET /api.cgi?string=caf%C3" + head + "\r\n", 400, "UTF-8"},
      {"GET /api.cgi?string=a%2" + head + "\r\n", 400, "hex"},
      {"GET /api.cgi?string=a%zz" + head + "\r\n", 400, "hex"},
      {"GET /api.cgi?string=a&string=b" + head + "\r\n", 400, "twice"},
      {"GET /api.cgi?string" + head + "\r\n", 400, "malformed"},
      {"GET /api.cgi?string=a&classifier=Nope" + head + "\r\n", 404,
       "MaxentClassifier, NaiveBayes, WSD-SentiWordNet"},
      {"GET /api.cgi?string=a&classifier=" + head + "\r\n", 404, "known classifiers"},
      {"GET /api.cgi?string=a&domain=books" + head + "\r\n", 404, "movies, tweets"},
      {"GET /elsewhere" + head + "\r\n", 404, "/api.cgi"},
      {"GET /api.cgi/more?string=a" + head + "\r\n", 404, "/api.cgi"},
      {"POST /api.cgi?string=a" + head + "\r\n", 405, "GET and HEAD"},
      {"DELETE /health" + head + "\r\n", 405, "GET and HEAD"},
      {"GET /api.cgi?string=" + std::string(8 * 1024, 'a') + head + "\r\n", 414, "8 KiB"},
      {"GET /health" + head + "X-Filler: " + std::string(16 * 1024, 'b') + "\r\n\r\n", 431, "16 KiB"},
      {"GET /health" + head + "Content-Length: 5\r\n\r\nhello", 413, "no body"},
      {"GET /health" + head + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 413, "no body"},
      {"GET /health HTTP/2.0\r\n\r\n", 505, "HTTP/1.1"},
      {"GET  HTTP/1.1\r\n\r\n", 400, "request line"},
      {"GET /health HTTP/1.1\r\nBad Header\r\n\r\n", 400, "header"},
  };
  for (const auto& c : cases) {
    // Cut to 80 characters because two of the requests carry 8 and 16 KiB of filler.
    SCOPED_TRACE(c.request.substr(0, 80));
    Socket socket(service.port());
    ASSERT_TRUE(socket.send(c.request));
    // The body is cut by the Content-Length header, so a missing or short length would leave text
    // that does not parse below.
    const std::string response = socket.readResponse();
    EXPECT_EQ(statusOf(response), c.status);
    EXPECT_NE(response.find("Content-Type: application/json\r\n"), std::string::npos);
    const auto body = JsonValue::parse(bodyOf(response));
    ASSERT_TRUE(body && body->find("error") && body->find("error")->asString()) << bodyOf(response);
    EXPECT_NE(body->find("error")->asString()->find(c.inMessage), std::string::npos) << bodyOf(response);
    // HTTP requires a 405 answer to name the allowed methods in an Allow header.
    if (c.status == 405) {
      EXPECT_NE(response.find("Allow: GET, HEAD\r\n"), std::string::npos);
    }
  }
}

TEST(Serve, ARequestLineOfExactly8KiBIsServed) {
  const RunningService service;
  const std::string prefix = "GET /api.cgi?string=", suffix = " HTTP/1.1";
  // The prefix has 20 characters and the suffix 9, so 8192 - 29 = 8163 letters fill the line to
  // the limit. The line end is not counted.
  const std::string line = prefix + std::string(8 * 1024 - prefix.size() - suffix.size(), 'a') + suffix;
  ASSERT_EQ(line.size(), 8u * 1024);
  Socket socket(service.port());
  socket.send(line + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(statusOf(socket.readResponse()), 200);
}

TEST(Serve, HealthClassifiersAndHead) {
  const RunningService service;
  EXPECT_EQ(bodyOf(get(service.port(), "/health")), R"({"status":"ok"})");
  const auto list = JsonValue::parse(bodyOf(get(service.port(), "/classifiers")));
  ASSERT_TRUE(list && list->find("classifiers") && list->find("classifiers")->asArray());
  // One entry for each pairing of the two domains with the three classifiers.
  EXPECT_EQ(list->find("classifiers")->asArray()->size(), 6u);
  const std::string whole = get(service.port(), "/api.cgi?string=fine");
  const std::string head = get(service.port(), "/api.cgi?string=fine", "HEAD");
  EXPECT_EQ(statusOf(head), 200);
  // The + 4 keeps the blank line in the comparison. Equal heads also mean that HEAD reports the
  // Content-Length of the body that GET would send.
  EXPECT_EQ(head, whole.substr(0, whole.find("\r\n\r\n") + 4));  // the same head, no body
}

TEST(Serve, KeepAliveServesPipelinedRequestsInOrder) {
  const RunningService service;
  Socket socket(service.port());
  // Three requests leave in one send, so the server may find the second and third already waiting
  // behind the first. The Socket keeps surplus bytes in its buffer between calls to readResponse.
  socket.send(
      "GET /health HTTP/1.1\r\n\r\nGET /api.cgi?string=good&classifier=NaiveBayes HTTP/1.1\r\n\r\n"
      "HEAD /health HTTP/1.1\r\n\r\n");
  EXPECT_EQ(bodyOf(socket.readResponse()), R"({"status":"ok"})");
  const auto second = JsonValue::parse(bodyOf(socket.readResponse()));
  ASSERT_TRUE(second);
  EXPECT_EQ(*second->find("classifier")->asString(), "NaiveBayes");
  // The true says that no body follows. A HEAD answer still states the length of the body it
  // leaves out, and readResponse would otherwise wait for bytes that do not come.
  EXPECT_NE(socket.readResponse(true).find("Connection: keep-alive"), std::string::npos);
  // Still open for one more.
  socket.send("GET /health HTTP/1.1\r\nConnection: close\r\n\r\n");
  // readAll takes bytes from the socket and ignores the buffer of readResponse, so the three
  // earlier answers have to be read in full before it.
  EXPECT_EQ(statusOf(socket.readAll()), 200);
}

TEST(Serve, ASlowClientDoesNotHoldTheWorkerAndIsDroppedAfterTheTimeout) {
  ServerOptions options;
  // With a single worker, one connection that blocked it would stop the whole service, and the
  // request below would show it.
  options.threads = 1;
  // Far shorter than the 10 seconds after which the test's Socket gives up, so the server's limit
  // is the one that ends the wait.
  options.readTimeout = std::chrono::milliseconds(300);
  const RunningService service(options);
  Socket slow(service.port());
  ASSERT_TRUE(slow.send("GET /api.cgi?string=slow HTTP/1.1\r\nHost: x\r\n"));  // and never the blank line
  // The one worker still answers others meanwhile.
  Api api(service.base());
  api.sentiClassifier("a fine film", "NaiveBayes", "movies");
  EXPECT_EQ(checkAnswer(api.jsonOutputDict(), "NaiveBayes", "movies").label, "pos");
  // And the slow one is told, then closed (readAll returns at the close, not at its own time-out).
  const std::string answer = slow.readAll();
  // Part of a request had arrived, so the client gets a 408. The connection below has sent nothing
  // and gets no bytes before its close.
  EXPECT_EQ(statusOf(answer), 408);
  // An idle keep-alive connection is closed quietly.
  Socket idle(service.port());
  EXPECT_EQ(idle.readAll(), "");
}

TEST(Serve, SixtyFourConcurrentClients) {
  ServerOptions options;
  options.threads = 4;
  const RunningService service(options);
  // Shared by the client threads, which count right answers here and leave the one check to the
  // main thread after the joins.
  std::atomic<int> right{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 64; ++i)
    clients.emplace_back([&, i] {
      // One client object per thread, because the answer is read back from the object after the
      // call.
      Api api(service.base());
      const bool positive = i % 2 == 0;
      const std::string_view classifiers[] = {"NaiveBayes", "MaxentClassifier", "WSD-SentiWordNet"};
      for (int round = 0; round < 3; ++round) {
        // Over three rounds a client uses each classifier once. Client 5 in round 2 takes index 7
        // % 3 = 1, MaxentClassifier; 5 % 4 = 1 selects movies, and being odd it sends the negative
        // text. The two remainders pair both texts with both domains.
        api.sentiClassifier(positive ? "a wonderful and beautiful film" : "an awful and boring film",
                            classifiers[(i + round) % 3], i % 4 < 2 ? "movies" : "tweets");
        const auto& answer = api.jsonOutputDict();
        const JsonValue* label = answer ? answer->find("label") : nullptr;
        if (label && label->asString() && *label->asString() == (positive ? "pos" : "neg")) ++right;
      }
    });
  for (auto& client : clients) client.join();
  EXPECT_EQ(right.load(), 64 * 3);
}

TEST(Serve, MoreKeepAliveConnectionsThanWorkersAreServedAtOnce) {
  ServerOptions options;
  options.threads = 2;
  const RunningService service(options);
  std::vector<std::unique_ptr<Socket>> sockets;
  for (int i = 0; i < 64; ++i) sockets.push_back(std::make_unique<Socket>(service.port()));
  // Every connection stays open with a request outstanding on each, round after round: no
  // connection waits for another to close.
  for (int round = 0; round < 3; ++round) {
    // Every socket sends before the first one is read, so 64 requests are outstanding against two
    // workers.
    for (auto& socket : sockets) ASSERT_TRUE(socket->send("GET /api.cgi?string=good HTTP/1.1\r\n\r\n"));
    // If a worker stayed with its connection until that closed, the others would get no answer,
    // and this read would end at the receive time-out with status 0.
    for (auto& socket : sockets) ASSERT_EQ(statusOf(socket->readResponse()), 200);
  }
}

TEST(Serve, RandomRequestBytesGetAnAnswerOrACloseAndTheServerGoesOn) {
  ServerOptions options;
  options.threads = 2;
  options.readTimeout = std::chrono::milliseconds(200);
  const RunningService service(options);
  // A fixed seed gives the same requests in every run, so a failure can be repeated.
  std::mt19937 random(20261225);
  const std::string pieces[] = {"GET ", "HEAD ", "/api.cgi?",         "string=", "%",         "%C3%A9",
                                "&",    "=",     "classifier=",       "domain=", " HTTP/1.1", "\r\n",
                                "\n",   ": ",    "Connection: close", "\r\n\r\n"};
  for (int round = 0; round < 200; ++round) {
    std::string request;
    // From 0 to 23 parts; with none, the request is just the blank line added when it is sent.
    const int parts = static_cast<int>(random() % 24);
    for (int p = 0; p < parts; ++p) {
      // About a third of the parts are one arbitrary byte, the rest fragments of real requests, so
      // that many inputs get past the first checks of the parser.
      if (random() % 3 == 0)
        request += static_cast<char>(random() % 256);
      else
        request += pieces[random() % std::size(pieces)];
    }
    Socket socket(service.port());
    socket.send(request + "\r\n\r\n");
    // Tells the server that nothing more will come, so a request still incomplete can be closed
    // without waiting for more bytes.
    socket.shutdownWrite();
    const std::string answer = socket.readAll();
    // A close without an answer is allowed; whatever does come back must begin with a valid status
    // line.
    if (!answer.empty()) {
      const int status = statusOf(answer);
      EXPECT_TRUE(status >= 200 && status < 600) << answer.substr(0, 40);
    }
  }
  // The real proof that the server survived: after 200 rounds it still answers an ordinary
  // request.
  EXPECT_EQ(bodyOf(get(service.port(), "/health")), R"({"status":"ok"})");
}

TEST(Serve, StopAnswersWhatHasArrivedThenCloses) {
  ServerOptions options;
  options.threads = 2;
  RunningService service(options);
  std::vector<std::unique_ptr<Socket>> sockets;
  for (int i = 0; i < 8; ++i) {
    sockets.push_back(std::make_unique<Socket>(service.port()));
    sockets.back()->send("GET /api.cgi?string=fine HTTP/1.1\r\n\r\n");
  }
  Socket idle(service.port());
  // Returns after the server's thread has been joined, so the answers are read below when the
  // server has already finished its work.
  service.stop();
  // Each gets its whole answer, whether before the stop or while it drains, then the close.
  for (auto& socket : sockets) EXPECT_EQ(statusOf(socket->readAll()), 200);
  EXPECT_EQ(idle.readAll(), "");
  // The port number is still known after the stop, but nothing listens on it any more, so the
  // connection is refused.
  EXPECT_FALSE(Socket(service.port()).connected());
}

TEST(Serve, ARequestBeingAnsweredWhenTheStopComesFinishes) {
  // Two flags fix the order of events without sleeping: the handler reports that it is running,
  // the stop is requested, and then the handler is let go. They are declared before the server so
  // that they outlive it.
  std::atomic<bool> entered{false}, stopped{false};
  HttpServer server({}, [&](std::string_view, std::string_view) {
    entered = true;
    while (!stopped) std::this_thread::yield();
    return Answer{200, R"({"status":"ok"})", {}};
  });
  // listen returns a failure message or nothing, so false means success.
  ASSERT_FALSE(server.listen("127.0.0.1", 0));
  std::thread loop([&] { server.run(); });
  Socket socket(server.port());
  socket.send("GET /health HTTP/1.1\r\n\r\n");
  while (!entered) std::this_thread::yield();
  // Must return while the handler is still busy. If it waited for the handler, the next line would
  // not run, and both sides would wait forever.
  server.stop();
  stopped = true;
  const std::string response = socket.readAll();
  // The thread uses the server, so it has to end before the server goes out of scope.
  loop.join();
  EXPECT_EQ(statusOf(response), 200);
  EXPECT_EQ(bodyOf(response), R"({"status":"ok"})");
}

}  // namespace
}  // namespace corvanel::serve
