// Trains the built-in sentiment models of `corvanel serve` for one domain: the multinomial
// classifier ("NaiveBayes", a corvanel::Model) and the L2-regularised logistic regression
// ("MaxentClassifier", liblinear, its weights in our own bytes), both on sentimentFeatures.
//
//   train-sentiment --domain movies --out models/sentiment reviews.tsv [social.tsv ...]
//   train-sentiment --features < labelled.tsv > features.tsv   (the features, for comparisons)
//
// Input: one document a line, "pos" or "neg", a tab, the text. The cost parameter C of the
// regression is chosen by 5-fold cross-validation on the training data alone.
#include <corvanel/Bayes.h>
#include <corvanel/Model.h>
#include <linear.h>

#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "LexiconClassifier.h"
#include "LogisticModel.h"
#include "SentimentWords.h"

namespace {

using corvanel::serve::sentimentFeatures;

struct Document {
  // The label is "pos" or "neg", since readDocuments lets nothing else through. The features are
  // worked out once, on reading, and serve both classifiers; the raw text is kept because the
  // lexicon score is computed from it.
  std::string label;
  std::string text;
  corvanel::TokenList features;
};

// Stops at the first malformed line with an exception that gives the input's name and the line
// number, counted from 1. A blank line has no tab, so it counts as malformed too.
std::vector<Document> readDocuments(std::istream& in, const std::string& name) {
  std::vector<Document> documents;
  std::string line;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    const auto tab = line.find('\t');
    // Without a tab, `tab` is npos and this takes the whole line, which is harmless because the
    // check below rejects that case. Only the first tab separates; later ones stay in the text.
    const std::string label = line.substr(0, tab);
    if (tab == std::string::npos || (label != "pos" && label != "neg"))
      throw std::runtime_error(name + ":" + std::to_string(number) +
                               ": expected \"pos\" or \"neg\", a tab, the text");
    // A view into `line`, which the next getline overwrites, so the document stores its own copy
    // of the text. A line that ends at its tab gives an empty text and is accepted.
    const auto text = std::string_view(line).substr(tab + 1);
    documents.push_back({label, std::string(text), sentimentFeatures(text)});
  }
  return documents;
}

// Keeps the order of the paths and of the lines within them.
std::vector<Document> readFiles(const std::vector<std::string>& paths) {
  std::vector<Document> all;
  for (const auto& path : paths) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    auto documents = readDocuments(in, path);
    all.insert(all.end(), std::make_move_iterator(documents.begin()),
               std::make_move_iterator(documents.end()));
  }
  return all;
}

// One check at the end covers both failures: if the file could not be opened the stream is already
// in a failed state, write does nothing, and the test throws.
void writeFile(const std::string& path, const std::vector<std::byte>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Feeds the precomputed features to the classifier, one training call a document, under the
// document's own label.
corvanel::Model trainMultinomial(const std::vector<Document>& documents, corvanel::Metadata metadata) {
  corvanel::Bayes bayes;
  for (const auto& document : documents) bayes.train(document.features, document.label);
  // A fixed seed: the same data always gives the same bytes.
  return corvanel::Model(bayes, std::move(metadata), 0x5E17'0001);
}

// The documents as liblinear's sparse rows: feature counts, indices from 1, plus the bias.
class SparseProblem {
 public:
  // Builds the rows in two passes, because a feature's index is known only after the features of
  // all documents have been collected.
  explicit SparseProblem(const std::vector<Document>& documents) {
    for (const auto& document : documents)
      for (const auto& feature : document.features) index_.emplace(feature, 0);
    // The map is sorted, so indices follow the order of the feature names and not that of the
    // documents. With the features "bad" and "good", they get 1 and 2 and `next` ends at 3, the
    // index of the bias. features_[i] therefore belongs to index i + 1, which trainLogistic relies
    // on.
    int next = 1;
    for (auto& [feature, index] : index_) {
      index = next++;
      features_.push_back(feature);
    }
    for (const auto& document : documents) {
      // liblinear wants the indices of a row in ascending order, which the map gives while it adds
      // up repeats. With "bad" as 1 and "good" as 2, a document "good bad good" becomes (1, 1),
      // (2, 2), then the bias (3, 1) and the end mark.
      std::map<int, double> counts;
      for (const auto& feature : document.features) counts[index_.at(feature)] += 1.0;
      std::vector<feature_node> row;
      for (const auto& [index, count] : counts) row.push_back({index, count});
      row.push_back({next, 1.0});  // the bias term
      // Index -1 tells liblinear where the row ends; without it the library would read past the
      // vector.
      row.push_back({-1, 0.0});
      rows_.push_back(std::move(row));
      labels_.push_back(document.label == "pos" ? 1.0 : -1.0);
    }
    // Taken only once all rows are in place, as liblinear wants an array of row pointers.
    for (auto& row : rows_) pointers_.push_back(row.data());
    problem_.l = static_cast<int>(rows_.size());
    // The count includes the bias term, so it is one more than the number of features.
    problem_.n = next;
    problem_.y = labels_.data();
    problem_.x = pointers_.data();
    // Has to agree with the value put in each row. A bias that is not negative also tells
    // liblinear that the last index is the bias, and get_decfun_bias depends on that.
    problem_.bias = 1.0;
  }
  const problem& get() const { return problem_; }
  const std::vector<std::string>& features() const { return features_; }

 private:
  std::map<std::string, int> index_;
  std::vector<std::string> features_;
  std::vector<std::vector<feature_node>> rows_;
  std::vector<feature_node*> pointers_;
  std::vector<double> labels_;
  // Points into labels_, pointers_ and rows_, so this object has to stay alive and unchanged while
  // liblinear uses it.
  problem problem_{};
};

// Shared by cross-validation and the final training, so a cost is judged under the same settings
// it is later used with. The empty braces zero the remaining fields, which means no class weights.
parameter logisticParameter(double cost) {
  parameter p{};
  p.solver_type = L2R_LR;
  p.eps = 0.0001;
  p.C = cost;
  return p;
}

// Each document is predicted by a model trained on the folds that leave it out. Labels and
// predictions are exactly 1.0 or -1.0, so comparing doubles with == is sound here; 90 hits in 100
// documents give 0.9.
double crossValidatedAccuracy(const SparseProblem& data, double cost) {
  const auto& p = data.get();
  const parameter parameter = logisticParameter(cost);
  std::vector<double> predicted(static_cast<std::size_t>(p.l));
  cross_validation(&p, &parameter, 5, predicted.data());
  int right = 0;
  for (int i = 0; i < p.l; ++i) right += predicted[static_cast<std::size_t>(i)] == p.y[i];
  return static_cast<double>(right) / p.l;
}

corvanel::serve::LogisticModel trainLogistic(const std::vector<Document>& documents,
                                             corvanel::Metadata metadata) {
  const SparseProblem data(documents);
  // Starting at -1 lets the first cost win even with an accuracy of 0. The comparison below is
  // strict and the costs ascend, so a tie keeps the smaller cost, the stronger regularisation: if
  // 0.1 and 0.3 both reach 0.9, 0.1 stays.
  double bestCost = 1.0, bestAccuracy = -1.0;
  for (const double cost : {0.03, 0.1, 0.3, 1.0, 3.0, 10.0}) {
    const double accuracy = crossValidatedAccuracy(data, cost);
    std::cerr << "  C=" << cost << ": 5-fold accuracy " << accuracy << '\n';
    if (accuracy > bestAccuracy) bestAccuracy = accuracy, bestCost = cost;
  }
  const parameter parameter = logisticParameter(bestCost);
  // The model belongs to this function; the weights and the bias must be copied out before
  // free_and_destroy_model below.
  model* trained = train(&data.get(), &parameter);
  // liblinear's decision value is for its first label, the one of the first document.
  const int positiveIndex = trained->label[0] == 1 ? 0 : 1;
  // Turns the weights so that a positive one speaks for "pos", whichever label liblinear put
  // first. If "neg" is first, a weight of 0.4 towards it is stored as -0.4.
  const double sign = positiveIndex == 0 ? 1.0 : -1.0;
  std::vector<std::pair<std::string, float>> weights;
  for (std::size_t i = 0; i < data.features().size(); ++i) {
    // liblinear numbers features from 1, the vector from 0, hence i + 1.
    const double w = sign * get_decfun_coef(trained, static_cast<int>(i + 1), 0);
    // A zero weight adds nothing to a score, so leaving it out only makes the model smaller.
    if (w != 0.0) weights.emplace_back(data.features()[i], static_cast<float>(w));
  }
  const auto bias = static_cast<float>(sign * get_decfun_bias(trained, 0));
  free_and_destroy_model(&trained);
  // to_string writes six decimals, so a cost of 0.03 is recorded as 0.030000.
  metadata["C"] = std::to_string(bestCost);
  return {"neg", "pos", bias, std::move(weights), std::move(metadata)};
}

// Fits P(pos) = 1 / (1 + exp(-(a x + b))) to the lexicon's scores x by Newton's method, with a
// light L2 penalty on a so that separable data still converge.
corvanel::serve::Calibration calibrateLexicon(const std::vector<Document>& documents,
                                              const corvanel::serve::SenseLexicon& lexicon) {
  std::vector<double> x, y;
  for (const auto& document : documents) {
    x.push_back(corvanel::serve::lexiconScore(lexicon, document.text));
    y.push_back(document.label == "pos" ? 1.0 : 0.0);
  }
  double a = 0, b = 0;
  for (int iteration = 0; iteration < 50; ++iteration) {
    // The gradient and the Hessian start from the penalty on a. The offset b is not penalised; its
    // tiny 1e-9 only keeps hbb above zero when the probabilities saturate. With scores 1 ("pos")
    // and -1 ("neg"), the first round has p = 0.5 for both, ga = -1, gb = 0, haa = 0.501 and hbb =
    // 0.5, so a moves from 0 to about 1.996 and b stays 0.
    double ga = 1e-3 * a, gb = 0, haa = 1e-3, hab = 0, hbb = 1e-9;
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double p = 1.0 / (1.0 + std::exp(-(a * x[i] + b)));
      const double w = p * (1 - p);
      ga += (p - y[i]) * x[i];
      gb += p - y[i];
      haa += w * x[i] * x[i];
      hab += w * x[i];
      hbb += w;
    }
    // Solves the two-by-two Newton system directly. Both updates use sums gathered before either
    // variable changed, so their order does not matter.
    const double det = haa * hbb - hab * hab;
    a -= (hbb * ga - hab * gb) / det;
    b -= (haa * gb - hab * ga) / det;
  }
  std::size_t right = 0;
  // The probability exceeds one half exactly when a x + b is above 0, so no exponential is needed;
  // a value of exactly 0 counts as "neg".
  for (std::size_t i = 0; i < x.size(); ++i) right += ((a * x[i] + b) > 0) == (y[i] > 0.5);
  std::cerr << "  lexicon: scale " << a << ", offset " << b << ", training accuracy "
            << static_cast<double>(right) / static_cast<double>(x.size()) << '\n';
  return {static_cast<float>(a), static_cast<float>(b)};
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Given to liblinear as its print function to drop its progress output. A null pointer would not
// do, since it restores printing to standard output.
void quiet(const char*) {}

// Returns the exit status: 2 when needed options are absent, CLI11's own code when parsing ends
// the run. Other failures are thrown and turned into a status by main.
int run(int argc, char** argv) {
  CLI::App app{"Trains the built-in sentiment models of corvanel serve for one domain."};
  std::string domain, out;
  std::vector<std::string> inputs;
  bool featuresOnly = false;
  std::string lexiconPath;
  app.add_option("--lexicon", lexiconPath,
                 "The sense lexicon (senses.txt): also fit its calibration, into DOMAIN-wsd.txt")
      ->check(CLI::ExistingFile);
  app.add_flag("--features", featuresOnly, "Print each standard-input document's features and stop");
  app.add_option("--domain", domain, "The domain the models serve (movies, tweets, ...)");
  app.add_option("--out", out, "The folder for DOMAIN-naive-bayes.bin and DOMAIN-maxent.bin");
  app.add_option("inputs", inputs, "Labelled documents: pos|neg, a tab, the text")->check(CLI::ExistingFile);
  CLI11_PARSE(app, argc, argv);

  // Reads standard input and needs neither domain, folder nor input files, which is why the parser
  // does not mark those as required and they are checked only after this branch.
  if (featuresOnly) {
    for (const auto& document : readDocuments(std::cin, "standard input")) {
      std::cout << document.label << '\t';
      for (std::size_t i = 0; i < document.features.size(); ++i)
        std::cout << (i ? " " : "") << document.features[i];
      std::cout << '\n';
    }
    return 0;
  }
  if (domain.empty() || out.empty() || inputs.empty()) {
    std::cerr << "train-sentiment: --domain, --out and at least one input are needed\n";
    return 2;
  }
  set_print_string_function(quiet);
  const auto documents = readFiles(inputs);
  std::string sources;
  // Records file names without their folders: "data/reviews.tsv" becomes "reviews.tsv". Without a
  // slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  for (const auto& input : inputs)
    sources += (sources.empty() ? "" : ",") + input.substr(input.rfind('/') + 1);
  const corvanel::Metadata metadata = {
      {"featurizer", std::string(corvanel::serve::kSentimentWordsFeaturizer)},
      {"domain", domain},
      {"training", sources + " (" + std::to_string(documents.size()) + " documents)"}};
  std::cerr << domain << ": " << documents.size() << " documents\n";
  // Each model gets its own copy of the metadata, so the classifier name, and the C that
  // trainLogistic adds, stay out of the other file.
  auto nbMetadata = metadata;
  nbMetadata["classifier"] = "NaiveBayes";
  writeFile(out + "/" + domain + "-naive-bayes.bin", trainMultinomial(documents, nbMetadata).toBytes());
  auto lrMetadata = metadata;
  lrMetadata["classifier"] = "MaxentClassifier";
  writeFile(out + "/" + domain + "-maxent.bin", trainLogistic(documents, lrMetadata).toBytes());
  // Comes after both models are written, so a failure here leaves them in place.
  if (!lexiconPath.empty()) {
    const auto lexicon = corvanel::serve::SenseLexicon::parse(readText(lexiconPath));
    const auto calibration = calibrateLexicon(documents, lexicon);
    std::ofstream calibrationFile(out + "/" + domain + "-wsd.txt");
    calibrationFile
        << "# scale offset: P(pos) = 1 / (1 + exp(-(scale * score + offset))), fitted by train-sentiment\n"
        << calibration.scale << ' ' << calibration.offset << '\n';
    if (!calibrationFile) throw std::runtime_error("cannot write the calibration of " + domain);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "train-sentiment: " << error.what() << '\n';
    return 1;
  }
}
