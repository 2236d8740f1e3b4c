/*
 * Runs JUCE's application main with the scanner application as the instance it creates.
 */
#include "plugins/scanner/plugin_scanner_subprocess.h"

int main(int argc, char *argv[]) {
  juce::JUCEApplicationBase::createInstance = &movena::plugins::scanner::create_scanner_application;
  return juce::JUCEApplicationBase::main(argc, const_cast<const char **>(argv));
}
