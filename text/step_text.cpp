// Every report names a step the one way, from the step itself.
#include "text/step_text.hpp"

#include "core/variant_names.hpp"

namespace tally::text {

// Only a dynamic schedule has its chunk written: a dynamic step with chunk 100 gives its name, a
// comma and 100, and any other schedule gives its name alone. step_text and step_brief both build
// on this.
std::string schedule_text(const core::step_variant& step) {
  const std::string name = schedule_name(step.schedule);
  return step.schedule == core::schedule_kind::dynamic
             ? name + "," + std::to_string(step.chunk)
             : name;
}

namespace {

// A raise in words, one of it or `many`.
const char* raise_words(core::raise_kind raise, bool many) {
  switch (raise) {
    case core::raise_kind::plain:
      return many ? "plain adds" : "plain add";
    case core::raise_kind::critical:
      return many ? "critical sections" : "critical section";
    case core::raise_kind::atomic:
      return many ? "atomic updates" : "atomic update";
  }
  // Reached only when the value is none of the enumerators above. The switch has no default, so a
  // compiler that warns about unhandled enumerators can point here when one is added.
  return many ? "unknown raises" : "unknown raise";
}

}  // namespace

const char* raise_text(core::raise_kind raise) { return raise_words(raise, false); }

const char* raises_text(core::raise_kind raise) { return raise_words(raise, true); }

std::string step_text(const core::step_variant& step) {
  // A serial step is settled first, so its chunk and raise are not looked at.
  return step.schedule == core::schedule_kind::serial
             ? "serial"
             : schedule_text(step) + " with " + raises_text(step.raise);
}

std::string step_brief(const core::step_variant& step) {
  return step.schedule == core::schedule_kind::serial
             ? "serial"
             : schedule_text(step) +
                   (step.raise == core::raise_kind::critical ? ", critical" : ", atomic");
}

}  // namespace tally::text
