// The wizard pages every option set may name: destination, paper, PDF and finish pages.
#pragma once

void registerWizardPages();
