// The start-up self-check: the scheme names task targets, wizard pages, window panels and tools by
// numbers and names that units register; a name nobody registered is reported at start instead of
// in front of the user much later.
#pragma once
#include <QString>

class TxmlNode;

// The hook: CheckSchemeWizard, then CheckSchemeConverters.
void CheckSchemeXML(TxmlNode *Scheme);

// The wizard, layout and tool checks. A failure among them is shown through the prompter and ends
// the program (RequestTerminate); then the report units are required, which raises
// "Unit frWizardReportType not found", "Unit frWizardReportColumns not found" or
// "Unit ReportTask not found" to the caller.
void CheckSchemeWizard(TxmlNode *Scheme);
// Every target of the scheme's converters element (but those marked "noconv") must have a task;
// raises "Can not find convert task for <value>" to the caller.
void CheckSchemeConverters(TxmlNode *Scheme);
// Raises "Page <class> not exists" and the scheme path on the next line for a page no unit
// registered, in WizardNode or any category below it.
void CheckSchemePages(TxmlNode *WizardNode, const QString &XmlPath);
void CheckSchemeTools(TxmlNode *ToolsNode, const QString &XmlPath);
void CheckSchemeTool(const QString &WizardName, const QString &XmlPath);

// Installs CheckSchemeXML as the application object's StartupCheckHook.
void registerStartupCheck();
