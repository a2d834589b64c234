#pragma once
// The one place through which the game reports usage. It starts two analytics clients at launch, a usage-report
// client and a web-analytics client, and forwards every named event to both: the usage report gets the name and
// the parameters, the web-analytics tracker an event of category "UI" whose action is the name.
//
// This build sends nothing over the network: both clients append what they would send as JSON lines to
// "analytics.log" in the documents folder, one line per report. Keys given to startSession are never written.
// The log is capped: once it reaches kLogCapBytes it becomes "analytics.log.1" (replacing the older one) and a
// new log starts. The event names are in AnalyticsEvents.h.

#include <cstdint>
#include <memory>
#include <string>

#include "os/foundation/DataFiles.h"
#include "os/foundation/Object.h"
#include "os/foundation/Value.h"

// Key names of the dictionary given to startSession: the usage-report API key and the web-analytics tracking
// identifier, each for the full and the free edition. The full-edition values are the ones used.
inline constexpr const char* kAnalyticsUsageReportKey = "UsageReportAPIKey";
inline constexpr const char* kAnalyticsUsageReportKeyFree = "UsageReportAPIKeyFree";
inline constexpr const char* kAnalyticsTrackingIdentifier = "WebAnalyticsTrackingID";
inline constexpr const char* kAnalyticsTrackingIdentifierFree = "WebAnalyticsTrackingIDFree";

// The usage-report client's session configuration.
struct AnalyticsSessionBuilder {
  int32_t logLevel = 0;
  bool crashReportingEnabled = false;
  int32_t sessionContinueSeconds = 0;
};

class AnalyticsManager : public os::Object {
 public:
  static constexpr const char* kLogFileName = "analytics.log";
  static constexpr const char* kOldLogFileName = "analytics.log.1";
  // The files of the data folder it keeps (os/foundation/DataFiles.h).
  static constexpr os::DataFile kDataFiles[] = {{kLogFileName, os::DataFileKind::Appended},
                                                {kOldLogFileName, os::DataFileKind::Appended}};
  static constexpr int64_t kLogCapBytes = 1024 * 1024;

  // The one instance, made on first use under a lock.
  static AnalyticsManager* sharedAnalyticsManager();
  // Forgets the instance (tests).
  static void purgeSharedAnalyticsManager();

  // Starts both clients with the full-edition values of the key dictionary.
  void startSession(const os::Value& keys);
  // Leaves both sessions running.
  void stopSession() {}
  // Reports the event (parameters: a dictionary of texts and numbers, or null) to both clients.
  void logAnalyticsEvent(const std::string& name, const os::Value& parameters);

  const AnalyticsSessionBuilder* fSessionBuilder() const { return fSessionBuilder_.get(); }
  // How many sessions were started, and whether a tracker exists (what the clients hold).
  int32_t sessionCount() const { return sessionCount_; }
  bool hasDefaultTracker() const { return hasDefaultTracker_; }
  int32_t usageReportLogLevel() const { return usageReportLogLevel_; }
  double trackerDispatchInterval() const { return trackerDispatchInterval_; }

 private:
  AnalyticsManager() = default;
  // One JSON object a line, appended to the log.
  void append(const std::string& line);

  std::unique_ptr<AnalyticsSessionBuilder> fSessionBuilder_;
  int32_t sessionCount_ = 0;
  int32_t usageReportLogLevel_ = 0;
  bool hasDefaultTracker_ = false;
  bool trackUncaughtExceptions_ = false;
  double trackerDispatchInterval_ = 0;
  std::string apiKey_;          // held by the usage-report client; never written
  std::string trackingId_;      // held by the tracker; never written
};

// The JSON text of a value (null, booleans, numbers, texts, arrays and dictionaries; data and dates as texts).
std::string analyticsJSON(const os::Value& value);
