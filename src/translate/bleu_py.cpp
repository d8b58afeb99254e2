// Python bindings of BLEU: conversion only.
#include <optional>
#include <string_view>
#include <vector>

#include "frame/frame.hpp"
#include "frame/registry.hpp"
#include "translate/bleu.hpp"

namespace mv::py {
namespace {

using Tokens = std::vector<std::string_view>;

double bleu_score(Tokens candidate, Tokens reference, std::optional<uint64_t> max_n) {
  // An omitted max_n scores orders 1 to 4, as in the usual BLEU-4; max_n = 0 gives 0.0.
  return translate::bleu_score(candidate, reference, max_n.value_or(4));
}

double corpus_bleu(std::vector<Tokens> candidates, std::vector<Tokens> references,
                   std::optional<uint64_t> max_n) {
  // Pairs are matched by index; empty lists or lists of different length give 0.0.
  return translate::corpus_bleu(candidates, references, max_n.value_or(4));
}

}  // namespace

const PyMethodDef* bleu_score_function() {
  // The "4" given for max_n matches value_or(4) in the wrapper above, so change both together.
  return function<&bleu_score>("bleu_score", {{"candidate"}, {"reference"}, {"max_n", "4"}},
                               "Compute BLEU score for one candidate against one reference.");
}

const PyMethodDef* corpus_bleu_function() {
  // Argument names and the max_n default follow bleu_score_function, and the default matches
  // value_or(4) in corpus_bleu.
  return function<&corpus_bleu>("corpus_bleu",
                                {{"candidates"}, {"references"}, {"max_n", "4"}},
                                "Compute corpus-level BLEU score.");
}

}  // namespace mv::py
