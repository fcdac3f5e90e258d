/*
 * Keeps classifiers in a map of maps, by domain and then by name, and can fill an entry from a
 * model file. putFromFile() splits the assignment, reads the whole file into memory, builds the
 * classifier and only then calls put(), so a failure leaves the set as it was.
 */
#include "ClassifierSet.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "LogisticModel.h"

namespace corvanel::serve {
namespace {

constexpr std::size_t kMaxModelFile = std::size_t{1} << 30;

std::vector<std::byte> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  in.seekg(0, std::ios::end);
  const auto size = in.tellg();
  // tellg() gives -1 on failure, which is tested before the cast would make it a huge number. The
  // size is limited before any memory is taken; exactly 1 GiB still passes.
  if (size < 0 || static_cast<std::size_t>(size) > kMaxModelFile)
    throw std::runtime_error(path + ": not a readable file of at most 1 GiB");
  in.seekg(0);
  std::vector<std::byte> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  // A read that ends short sets the fail bit, so a file that shrank meanwhile is reported.
  if (!in) throw std::runtime_error("cannot read " + path);
  return bytes;
}

}  // namespace

void ClassifierSet::put(std::string domain, std::string classifier,
                        std::shared_ptr<const SentimentClassifier> model) {
  // Replacing an entry drops the set's share in the old classifier, so a pointer from an earlier
  // find() may dangle.
  byDomain_[std::move(domain)].insert_or_assign(std::move(classifier), std::move(model));
}

// The pointer is borrowed: it holds as long as the entry stays in the set.
const SentimentClassifier* ClassifierSet::find(std::string_view domain, std::string_view classifier) const {
  const auto d = byDomain_.find(domain);
  if (d == byDomain_.end()) return nullptr;
  const auto c = d->second.find(classifier);
  return c == d->second.end() ? nullptr : c->second.get();
}

bool ClassifierSet::hasDomain(std::string_view domain) const {
  return byDomain_.find(domain) != byDomain_.end();
}

std::vector<std::string> ClassifierSet::domains() const {
  std::vector<std::string> names;
  for (const auto& [name, unused] : byDomain_) names.push_back(name);
  return names;
}

std::vector<std::string> ClassifierSet::classifiers(std::string_view domain) const {
  std::vector<std::string> names;
  if (const auto d = byDomain_.find(domain); d != byDomain_.end())
    for (const auto& [name, unused] : d->second) names.push_back(name);
  return names;
}

void putFromFile(ClassifierSet& set, std::string_view assignment) {
  // The first slash and first equals sign count, so the path may contain both:
  // "movies/NaiveBayes=a/b=c" has them at 6 and 17 and leaves the path "a/b=c". Requiring equals
  // >= slash + 2 rejects an empty classifier name and an equals sign before the slash.
  const auto slash = assignment.find('/');
  const auto equals = assignment.find('=');
  if (slash == std::string_view::npos || equals == std::string_view::npos || slash == 0 ||
      equals < slash + 2 || equals + 1 == assignment.size())
    throw std::runtime_error("--model wants DOMAIN/CLASSIFIER=FILE, not \"" + std::string(assignment) + "\"");
  const std::string domain(assignment.substr(0, slash));
  const std::string classifier(assignment.substr(slash + 1, equals - slash - 1));
  const std::string path(assignment.substr(equals + 1));
  try {
    if (classifier == kNaiveBayes) {
      set.put(domain, classifier, multinomialClassifier(Model::fromBytes(readFile(path))));
    } else if (classifier == kMaxent) {
      set.put(domain, classifier, logisticClassifier(LogisticModel::fromBytes(readFile(path))));
    } else {
      throw std::runtime_error("only NaiveBayes and MaxentClassifier models can be read from a file, not \"" +
                               classifier + "\"");
    }
  } catch (const ModelError& error) {
    // The parsers see only bytes, so the path is added here; readFile() has already put it in its
    // own messages.
    throw std::runtime_error(path + ": " + error.what());
  }
}

}  // namespace corvanel::serve
