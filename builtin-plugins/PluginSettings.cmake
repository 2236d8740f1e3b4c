# The settings of the ten built-in plug-ins, one row each. A row's plug-in target exists once
# <FOLDER>/mydsp.h exists (see README.md).
movena_builtin_plugin(stack_synth NAME "Stack Synth" CODE StSn CATEGORY "Instrument Synth"
  INPUTS 0 OUTPUTS 2 MIDI_INPUT VOICES 16 OUTERMOST_BOX "vertical Synth"
  DESCRIPTION "Synth with 3 detuned oscillators")
movena_builtin_plugin(hall_reverb NAME "Hall Reverb" CODE HlRv CATEGORY "Fx Reverb"
  INPUTS 2 OUTPUTS 2 OUTERMOST_BOX "vertical Hall Reverb"
  DESCRIPTION "Zita reverb algorithm")
movena_builtin_plugin(brickwall_limiter NAME "Brickwall Limiter" CODE BwLm CATEGORY "Fx Dynamics"
  INPUTS 2 OUTPUTS 2 OUTERMOST_BOX "vertical Brickwall Limiter"
  DESCRIPTION "1176 Brickwall limiter")
movena_builtin_plugin(treble_cut NAME "Treble Cut" CODE TbCt CATEGORY "Fx Filter"
  INPUTS 2 OUTPUTS 2 OUTERMOST_BOX "vertical Treble Cut"
  DESCRIPTION "2nd-order Butterworth treble cut")
movena_builtin_plugin(bass_cut NAME "Bass Cut" CODE BsCt CATEGORY "Fx Filter"
  INPUTS 2 OUTPUTS 2 OUTERMOST_BOX "vertical Bass Cut"
  DESCRIPTION "2nd-order Butterworth bass cut")
movena_builtin_plugin(noise_gate NAME "Noise Gate" CODE NsGt CATEGORY "Fx Dynamics"
  INPUTS 2 OUTPUTS 2 OUTERMOST_BOX "vertical Noise Gate"
  DESCRIPTION "Stereo gate")
movena_builtin_plugin(overdrive NAME "Overdrive" CODE OvDr CATEGORY "Fx Distortion"
  INPUTS 1 OUTPUTS 1 OUTERMOST_BOX "vertical CUBIC NONLINEARITY cubicnl"
  DESCRIPTION "Overdrive")
movena_builtin_plugin(glide_delay NAME "Glide Delay" CODE GlDy CATEGORY "Fx Delay"
  INPUTS 2 OUTPUTS 2 OUTERMOST_BOX "vertical Glide Delay"
  DESCRIPTION "Delay plugin")
movena_builtin_plugin(noise_source NAME "Noise Source" CODE NsSr CATEGORY "Fx Generator"
  INPUTS 0 OUTPUTS 2 OUTERMOST_BOX "vertical Noise Source"
  DESCRIPTION "Noise source generator")
movena_builtin_plugin(band_equalizer NAME "Band Equalizer" CODE BdEq CATEGORY "Fx EQ"
  INPUTS 2 OUTPUTS 2 OUTERMOST_BOX "horizontal BAND EQUALIZER SECTIONS"
  DESCRIPTION "Band equalizer with high/low shelves")
