// Every report names a step the one way, from the step itself.
#include "text/step_text.hpp"

#include "core/variant_names.hpp"

namespace tally::compare {

std::string schedule_text(const step_variant& step) {
  const std::string name = schedule_name(step.schedule);
  return step.schedule == schedule_kind::dynamic ? name + "," + std::to_string(step.chunk)
                                                 : name;
}

const char* raise_text(raise_kind raise) {
  switch (raise) {
    case raise_kind::plain:
      return "plain add";
    case raise_kind::critical:
      return "critical section";
    case raise_kind::atomic:
      return "atomic update";
  }
  return "unknown raise";
}

const char* raises_text(raise_kind raise) {
  switch (raise) {
    case raise_kind::plain:
      return "plain adds";
    case raise_kind::critical:
      return "critical sections";
    case raise_kind::atomic:
      return "atomic updates";
  }
  return "unknown raises";
}

std::string step_text(const step_variant& step) {
  if (step.schedule == schedule_kind::serial) {
    return "serial";
  }
  return schedule_text(step) + " with " + raises_text(step.raise);
}

std::string step_brief(const step_variant& step) {
  if (step.schedule == schedule_kind::serial) {
    return "serial";
  }
  return schedule_text(step) +
         (step.raise == raise_kind::critical ? ", critical" : ", atomic");
}

}  // namespace tally::compare
