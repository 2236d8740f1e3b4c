#pragma once

// The application settings' keys, one X(type, key, default) row each, in property order. The
// default is an expression evaluated at every read of the key; `no_default` hands the store an
// invalid QVariant. app_settings.h turns each row into a property, its accessors and its change
// signal; app_settings.cpp defines the accessors.

#define MOVENA_APP_SETTINGS_KEYS(X)                                                                \
  X(QString, movena_user_path, app_data_directory())                                               \
  X(bool, first_run, true)                                                                         \
  X(bool, transportReturnToCue, true)                                                              \
  X(bool, showCacheActivity, false)                                                                \
  X(double, metronomeVolume, 1.0)                                                                  \
  X(bool, metronomeEnabled, true)                                                                  \
  X(int, metronomeCountIn, 0)                                                                      \
  X(bool, startPlaybackOnMidiInput, false)                                                         \
  X(int, recordingMode, 2)                                                                         \
  X(int, recordingPreroll, 0)                                                                      \
  X(int, jackTransportType, 0)                                                                     \
  X(QString, icon_theme, QStringLiteral("movena-dark"))                                            \
  X(QStringList, recent_projects, QStringList())                                                   \
  X(QStringList, lv2_search_paths, QStringList())                                                  \
  X(QStringList, vst2_search_paths, QStringList())                                                 \
  X(QStringList, vst3_search_paths, QStringList())                                                 \
  X(QStringList, sf2_search_paths, QStringList())                                                  \
  X(QStringList, sfz_search_paths, QStringList())                                                  \
  X(QStringList, dssi_search_paths, QStringList())                                                 \
  X(QStringList, ladspa_search_paths, QStringList())                                               \
  X(QStringList, clap_search_paths, QStringList())                                                 \
  X(QStringList, jsfx_search_paths, QStringList())                                                 \
  X(QStringList, au_search_paths, QStringList())                                                   \
  X(QString, new_project_directory, documents_project_directory())                                 \
  X(bool, leftPanelVisible, true)                                                                  \
  X(bool, rightPanelVisible, true)                                                                 \
  X(bool, bottomPanelVisible, true)                                                                \
  X(bool, trackAutoArm, true)                                                                      \
  X(int, audioBackend, 0)                                                                          \
  X(int, midiBackend, 0)                                                                           \
  X(int, panLaw, 1)                                                                                \
  X(int, panAlgorithm, 2)                                                                          \
  X(QStringList, midiControllers, QStringList())                                                   \
  X(QStringList, audioInputs, QStringList())                                                       \
  X(QStringList, fileBrowserBookmarks, QStringList())                                              \
  X(QString, fileBrowserLastLocation, no_default)                                                  \
  X(int, undoStackLength, 128)                                                                     \
  X(int, pianoRollHighlight, 3)                                                                    \
  X(int, pianoRollMidiModifier, 0)                                                                 \
  X(float, monitorVolume, 1.0f)                                                                    \
  X(float, monitorMuteVolume, 0.0f)                                                                \
  X(float, monitorListenVolume, 1.0f)                                                              \
  X(float, monitorDimVolume, 0.1f)                                                                 \
  X(bool, monitorDimEnabled, false)                                                                \
  X(bool, monitorMuteEnabled, false)                                                               \
  X(bool, monitorMonoEnabled, false)                                                               \
  X(bool, openPluginsOnInstantiation, true)                                                        \
  X(QStringList, monitorLeftOutputDeviceList, QStringList())                                       \
  X(QStringList, monitorRightOutputDeviceList, QStringList())                                      \
  X(bool, musicalMode, false)                                                                      \
  X(QString, rtAudioAudioDeviceName, no_default)                                                   \
  X(int, sampleRate, 3)                                                                            \
  X(int, audioBufferSize, 5)                                                                       \
  X(int, bounceTailLength, 100)                                                                    \
  X(bool, bounceWithParents, true)                                                                 \
  X(int, bounceStep, 2)                                                                            \
  X(bool, disableAfterBounce, true)                                                                \
  X(bool, autoSelectTracks, true)                                                                  \
  X(int, lastAutomationFunction, -1)                                                               \
  X(int, lastAudioFunction, -1)                                                                    \
  X(double, lastAudioFunctionPitchShiftRatio, 1.0)                                                 \
  X(int, lastMidiFunction, -1)                                                                     \
  X(QString, fileBrowserInstrument, no_default)                                                    \
  X(int, automationCurveAlgorithm, 1)                                                              \
  X(double, timelineLastCreatedObjectLengthInTicks, 3840.0)                                        \
  X(double, editorLastCreatedObjectLengthInTicks, 480.0)                                           \
  X(QString, uiLocale, no_default)
