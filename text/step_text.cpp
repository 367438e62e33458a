// Every report names a step the one way, from the step itself.
#include "text/step_text.hpp"

#include "core/variant_names.hpp"

namespace tally::compare {

std::string schedule_text(const step_variant& step) {
  const std::string name = schedule_name(step.schedule);
  return step.schedule == schedule_kind::dynamic ? name + "," + std::to_string(step.chunk)
                                                 : name;
}

namespace {

// A raise in words, one of it or `many`.
const char* raise_words(raise_kind raise, bool many) {
  switch (raise) {
    case raise_kind::plain:
      return many ? "plain adds" : "plain add";
    case raise_kind::critical:
      return many ? "critical sections" : "critical section";
    case raise_kind::atomic:
      return many ? "atomic updates" : "atomic update";
  }
  return many ? "unknown raises" : "unknown raise";
}

}  // namespace

const char* raise_text(raise_kind raise) { return raise_words(raise, false); }

const char* raises_text(raise_kind raise) { return raise_words(raise, true); }

std::string step_text(const step_variant& step) {
  return step.schedule == schedule_kind::serial
             ? "serial"
             : schedule_text(step) + " with " + raises_text(step.raise);
}

std::string step_brief(const step_variant& step) {
  return step.schedule == schedule_kind::serial
             ? "serial"
             : schedule_text(step) +
                   (step.raise == raise_kind::critical ? ", critical" : ", atomic");
}

}  // namespace tally::compare
