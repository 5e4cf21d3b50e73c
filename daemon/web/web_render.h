// The page, the JSON and the metrics, rendered from a snapshot (no gate held).
#pragma once

#include <string>

#include "daemon/web/web_snapshot.h"

struct UsageCharts;

enum class SortColumn { Name, Address, SessionId, JoinedAt, LastMessageAt };

// The column a "sort" query value names ("name", "address", "session",
// "joined", "last"); anything else sorts by name.
SortColumn SortColumnNamed(const char* value);

// "/": the HTML page, rows sorted by column (ascending unless descending),
// with the usage charts (nullptr: no usage history is kept).
std::string RenderStatusPage(const WebSnapshot& shot, SortColumn column, bool descending,
                             const UsageCharts* charts = nullptr);
// "/api/v1/status" and "/api/v1/workstations".
std::string RenderStatusJson(const WebSnapshot& shot);
std::string RenderWorkstationsJson(const WebSnapshot& shot);
// "/metrics": Prometheus text format 0.0.4.
std::string RenderMetrics(const WebSnapshot& shot);
