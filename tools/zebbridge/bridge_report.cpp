#include "bridge_report.h"

#include <cstdio>

#include "json_text.h"
#include "record_text.h"
#include "nats_link.h"

namespace zebbridge {

std::string without_secrets(std::string text, const Credentials& credentials) {
  for (const std::string* secret : {&credentials.password, &credentials.token})
    for (size_t found = secret->empty() ? std::string::npos : text.find(*secret); found != std::string::npos;
         found = text.find(*secret, found + 3))
      text.replace(found, secret->size(), "***");
  // A URL may carry a user and password ("nats://user:secret@host").
  for (size_t scheme = text.find("://"); scheme != std::string::npos; scheme = text.find("://", scheme + 3)) {
    size_t start = scheme + 3;
    size_t end = text.find_first_of("/ ,)\"'", start);
    size_t at = text.rfind('@', end == std::string::npos ? std::string::npos : end - 1);
    if (at != std::string::npos && at >= start) text.replace(start, at - start, "***");
  }
  return text;
}

Report::Report(const BridgeConfig& config)
    : config_(config),
      next_status_(std::chrono::steady_clock::now() + std::chrono::seconds(config.status_interval_s)) {}

void Report::event(const char* name, const std::string& message, const std::vector<Field>& fields) {
  std::string line = compose_line(name, message, fields);
  // Nothing the bridge prints shows a secret, whatever a server or the
  // client library put into a message.
  line = without_secrets(line, config_.credentials) + "\n";
  // A supervisor reading a pipe sees each event as it happens.
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

std::string Report::compose_line(const char* name, const std::string& message, const std::vector<Field>& fields) const {
  std::string line;
  if (config_.json) {
    line = "{\"event\":" + tools::json_string(name) + ",\"mode\":" + tools::json_string(config_.mode_name()) +
           ",\"channel\":" + tools::json_string(config_.channel);
    for (const Field& field : fields)
      line += "," + tools::json_string(field.key) + ":" + (field.is_number ? field.text : tools::json_string(field.text));
    line += "}";
  } else {
    // One event, one line: a line feed in a root or in a server's text
    // shows escaped.
    line = std::string("zebbridge ") + config_.mode_name() + ": " + tools::readable(message);
  }
  return line;
}

void Report::error(const std::string& message) {
  last_error_ = message;
  if (message == repeated_error_) return;
  repeated_error_ = message;
  event("error", message, {text("message", message)});
}

void Report::tick() {
  auto now = std::chrono::steady_clock::now();
  if (now < next_status_) return;
  next_status_ = now + std::chrono::seconds(config_.status_interval_s);
  std::string error = last_error_.empty() ? "none" : last_error_;
  event("status",
        "carried " + std::to_string(carried_) + " records, lag " + std::to_string(lag_) + ", last error: " + error,
        {number("carried", carried_), number("lag", lag_), text("last_error", last_error_)});
}

void Report::final_line(const char* event_name, const std::string& message) {
  if (config_.json) event(event_name, message, {text("message", message)});
  std::fflush(stdout);
  std::fprintf(stderr, "zebbridge: %s\n", without_secrets(message, config_.credentials).c_str());
}

bool note_connection(NatsLink& link, Report& report) {
  if (link.take_disconnected()) report.event("disconnected", "disconnected from the server; reconnecting");
  if (!link.take_connected()) return false;
  report.event("connected", "connected to the server");
  return true;
}

}  // namespace zebbridge
