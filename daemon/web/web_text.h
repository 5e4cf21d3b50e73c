// Text as the page, the JSON and the metrics need it.
#pragma once

#include <ctime>
#include <string>

// A workstation's Windows-1252 name in UTF-8, as it is.
std::string NameUtf8(const std::string& windows1252);
// The name as the page shows it: UTF-8, with controls (C0, DEL, C1) as \xNN
// so that they can be seen.
std::string VisibleName(const std::string& windows1252);
// UTF-8 text for HTML element content and quoted attribute values.
std::string HtmlEscaped(const std::string& utf8);
// UTF-8 text as a JSON string, quotes included; every control as \u00XX
// (or its short form), and bytes that are not UTF-8 as U+FFFD.
std::string JsonString(const std::string& utf8);
// A label value of the metrics text: \, " and line feed escaped.
std::string MetricLabelValue(const std::string& utf8);
// "2026-05-04T09:30:00Z" (RFC 3339, UTC).
std::string UtcTimeText(std::time_t when);
// "2026-05-04 11:30:00", local time.
std::string LocalTimeText(std::time_t when);
