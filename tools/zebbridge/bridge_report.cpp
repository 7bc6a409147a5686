#include "bridge_report.h"

#include <algorithm>
#include <cstdio>

#include "file_calls.h"
#include "json_text.h"
#include "record_text.h"
#include "nats_link.h"
#include "prometheus_text.h"

namespace zebbridge {

namespace {

// "12 s", "5 min", "3 h": how long ago, to the unit an operator reads.
std::string age_text(std::chrono::steady_clock::duration age) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(age).count();
  if (seconds < 120) return std::to_string(seconds) + " s";
  if (seconds < 120 * 60) return std::to_string(seconds / 60) + " min";
  return std::to_string(seconds / 3600) + " h";
}

int64_t unix_seconds(std::chrono::system_clock::time_point when) {
  return std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
}

}  // namespace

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

Report::Report(const BridgeConfig& config) : config_(config), status_thread_([this] { run_status(); }) {}

Report::~Report() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  status_thread_.join();
  std::unique_lock<std::mutex> lock(mutex_);
  Figures figures = figures_;
  lock.unlock();
  figures.up = false;
  write_metrics(figures);
}

void Report::event(const char* name, const std::string& message, const std::vector<Field>& fields) {
  // Nothing the bridge prints shows a secret, whatever a server or the
  // client library put into a message.
  print(without_secrets(compose_line(name, message, fields), config_.credentials) + "\n");
}

void Report::print(const std::string& line) {
  std::lock_guard<std::mutex> lock(output_);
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
      line += "," + tools::json_string(field.key) + ":" + (field.is_text ? tools::json_string(field.text) : field.text);
    line += "}";
  } else {
    // One event, one line: a line feed in a root or in a server's text
    // shows escaped.
    line = std::string("zebbridge ") + config_.mode_name() + ": " + tools::readable(message);
  }
  return line;
}

void Report::carried(int32_t number, int64_t lag) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++figures_.carried;
  figures_.lag = lag;
  figures_.last_record = number;
  figures_.error.clear();
  figures_.waiting_on.clear();
}

void Report::set_lag(int64_t lag) {
  std::lock_guard<std::mutex> lock(mutex_);
  figures_.lag = lag;
}

void Report::set_last_record(int32_t number) {
  std::lock_guard<std::mutex> lock(mutex_);
  figures_.last_record = number;
}

void Report::waiting_on(const std::string& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  figures_.waiting_on = what;
}

void Report::error(const std::string& message) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    figures_.error = message;
    figures_.last_error = message;
    figures_.last_error_at = std::chrono::system_clock::now();
    figures_.last_error_seen = std::chrono::steady_clock::now();
    if (message == repeated_error_) return;
    repeated_error_ = message;
  }
  event("error", message, {text("message", message)});
}

void Report::recovered() {
  std::lock_guard<std::mutex> lock(mutex_);
  figures_.error.clear();
  figures_.waiting_on.clear();
  repeated_error_.clear();
}

void Report::connection(bool up) {
  std::lock_guard<std::mutex> lock(mutex_);
  figures_.connected = up;
  if (!up) return;
  if (ever_connected_) ++figures_.reconnects;
  ever_connected_ = true;
}

void Report::run_status() {
  const auto interval = std::chrono::seconds(config_.status_interval_s);
  std::unique_lock<std::mutex> lock(mutex_);
  Figures figures = figures_;
  lock.unlock();
  write_metrics(figures);
  lock.lock();
  auto next = std::chrono::steady_clock::now() + interval;
  while (!stop_.wait_until(lock, next, [this] { return stopping_; })) {
    figures = figures_;
    lock.unlock();
    status(figures);
    write_metrics(figures);
    // A line that came late (standard output blocked) does not make the
    // next ones come in a burst.
    next = std::max(next + interval, std::chrono::steady_clock::now());
    lock.lock();
  }
}

void Report::status(const Figures& figures) {
  std::string message = "carried " + std::to_string(figures.carried) + " records, lag " + std::to_string(figures.lag);
  if (!figures.connected) message += ", not connected to the server";
  if (!figures.waiting_on.empty()) message += ", waiting on " + figures.waiting_on;
  bool ever = !figures.last_error.empty();
  std::string ago = ever ? age_text(std::chrono::steady_clock::now() - figures.last_error_seen) + " ago" : "";
  if (!figures.error.empty())
    message += ", error " + ago + ": " + figures.error;
  else
    message += ever ? ", error: none (the last " + ago + ": " + figures.last_error + ")" : ", error: none";
  auto text_or_null = [](const char* key, const std::string& value) { return value.empty() ? null(key) : text(key, value); };
  event("status", message,
        {number("carried", figures.carried), number("lag", figures.lag), number("last_record", figures.last_record),
         {"connected", figures.connected ? "true" : "false", false}, text_or_null("waiting_on", figures.waiting_on),
         text_or_null("error", figures.error), text_or_null("last_error", figures.last_error),
         ever ? number("last_error_time", unix_seconds(figures.last_error_at)) : null("last_error_time")});
}

void Report::write_metrics(const Figures& figures) {
  if (config_.metrics_file.empty()) return;
  const tools::PrometheusText::Labels labels = {
      {"mode", config_.mode_name()}, {"channel", config_.channel}, {"root", config_.root}, {"master", config_.master}};
  tools::PrometheusText metrics;
  auto metric = [&](const char* name, const char* type, const char* help, int64_t value) {
    metrics.family(name, type, help);
    metrics.sample(labels, value);
  };
  metric("zeb_bridge_up", "gauge", "1 while the bridge runs, 0 once it has stopped.", figures.up);
  metric("zeb_bridge_connected", "gauge", "1 while the bridge is connected to the NATS server.", figures.connected);
  metric("zeb_bridge_records_carried_total", "counter",
         "Records carried since the bridge started: stored in the stream (out) or written to the copy (in).",
         figures.carried);
  metric("zeb_bridge_lag_records", "gauge",
         "Records not carried yet: published on the channel but not in the stream (out), or in the stream but not "
         "in the copy (in).",
         figures.lag);
  metric("zeb_bridge_last_record", "gauge", "The number of the last record carried.", figures.last_record);
  metric("zeb_bridge_reconnects_total", "counter", "Times the connection to the server came back after it was lost.",
         figures.reconnects);
  metric("zeb_bridge_failing", "gauge", "1 while the bridge retries after an error.", !figures.error.empty());
  metric("zeb_bridge_last_error_timestamp_seconds", "gauge",
         "When the bridge last met an error, in seconds since the Unix epoch; 0 before the first.",
         figures.last_error.empty() ? 0 : unix_seconds(figures.last_error_at));
  // Collectors read the file whole at any moment, so it is replaced in one
  // step; the temporary file's name does not end in ".prom", so no collector
  // reads that one.
  std::string temp = config_.metrics_file + ".new";
  bool written = zeb::replace_file_contents(config_.metrics_file.c_str(), temp.c_str(), metrics.text().data(),
                                            metrics.text().size()) == zeb::Replaced::done;
  if (written == !metrics_failing_) return;
  metrics_failing_ = !written;
  if (!written) event("error", "cannot write the metrics file " + config_.metrics_file,
                      {text("message", "cannot write the metrics file " + config_.metrics_file)});
}

void Report::final_line(const char* event_name, const std::string& message) {
  if (config_.json) event(event_name, message, {text("message", message)});
  std::lock_guard<std::mutex> lock(output_);
  std::fflush(stdout);
  std::fprintf(stderr, "zebbridge: %s\n", without_secrets(message, config_.credentials).c_str());
}

bool note_connection(NatsLink& link, Report& report) {
  if (link.take_disconnected()) {
    report.connection(false);
    report.event("disconnected", "disconnected from the server; reconnecting");
  }
  if (!link.take_connected()) return false;
  report.connection(true);
  report.event("connected", "connected to the server");
  return true;
}

}  // namespace zebbridge
