#pragma once

// The view types that one layer opens and another registers: client/window
// opens them by name (the main view's panels and tabs, the configuration
// wizard's pages, the password page), the feature plug-ins register their
// factories under them with the view manager. A view's full name is its type,
// a dot and its object path ("ReportDataView.object.reports..tolmarc").

namespace QViewNames {

constexpr char kPosLiveView[] = "PosLiveView";
constexpr char kPosArchiveView[] = "PosArchiveView";
constexpr char kReportDataView[] = "ReportDataView";
constexpr char kUserManagerView[] = "UserManagerView";
constexpr char kUserRescuePasswordView[] = "UserRescuePasswordView";
constexpr char kDatabaseManagerConfigViewWizard[] = "DatabaseManagerConfigViewWizard";
constexpr char kDvrEventsServerView[] = "DvrEventsServerView";
constexpr char kDvrTreeView[] = "DvrTreeView";

} // namespace QViewNames
