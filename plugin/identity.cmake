# The plug-in's identity: the values the format wrappers register with hosts. The AAX values
# sit beside the VST3 ones so that a build with the AAX SDK picks them up unchanged.
set(VELLARIS_PLUGIN_NAME        "VELLARIS v1.5")
set(VELLARIS_PLUGIN_DESCRIPTION "VELLARIS v1.5")
set(VELLARIS_MANUFACTURER       "Tarnwick")
set(VELLARIS_VERSION_TEXT       "1.5.0")
set(VELLARIS_VERSION_CODE       0x10500)
set(VELLARIS_MANUFACTURER_CODE  0x54726e77)   # 'Trnw'
set(VELLARIS_PLUGIN_CODE        0x566c7235)   # 'Vlr5'
set(VELLARIS_VST3_CATEGORY      "Fx|Reverb")
set(VELLARIS_VST3_SDK_VERSION_TEXT "VST 3.8.0")
set(VELLARIS_AAX_IDENTIFIER     "com.tarnwick.vellaris.v1-5")
set(VELLARIS_AAX_CATEGORY       "AAX_ePlugInCategory_Reverb")

set(VELLARIS_PLUGIN_DEFINITIONS
    "JucePlugin_Name=\"${VELLARIS_PLUGIN_NAME}\""
    "JucePlugin_Desc=\"${VELLARIS_PLUGIN_DESCRIPTION}\""
    "JucePlugin_Manufacturer=\"${VELLARIS_MANUFACTURER}\""
    "JucePlugin_ManufacturerWebsite=\"\""
    "JucePlugin_ManufacturerEmail=\"\""
    JucePlugin_ManufacturerCode=${VELLARIS_MANUFACTURER_CODE}
    JucePlugin_PluginCode=${VELLARIS_PLUGIN_CODE}
    JucePlugin_Version=${VELLARIS_VERSION_TEXT}
    "JucePlugin_VersionString=\"${VELLARIS_VERSION_TEXT}\""
    JucePlugin_VersionCode=${VELLARIS_VERSION_CODE}
    JucePlugin_IsSynth=0
    JucePlugin_WantsMidiInput=0
    JucePlugin_ProducesMidiOutput=0
    JucePlugin_IsMidiEffect=0
    JucePlugin_EditorRequiresKeyboardFocus=0
    "JucePlugin_Vst3Category=\"${VELLARIS_VST3_CATEGORY}\""
    JucePlugin_VSTUniqueID=JucePlugin_PluginCode
    JucePlugin_VSTCategory=kPlugCategEffect
    JucePlugin_VSTNumMidiInputs=16
    JucePlugin_VSTNumMidiOutputs=16
    JucePlugin_AUMainType=0
    JucePlugin_AUSubType=JucePlugin_PluginCode
    JucePlugin_AUExportPrefix=VellarisAU
    "JucePlugin_AUExportPrefixQuoted=\"VellarisAU\""
    JucePlugin_AUManufacturerCode=JucePlugin_ManufacturerCode
    JucePlugin_CFBundleIdentifier=com.tarnwick.vellaris
    JucePlugin_AAXIdentifier=${VELLARIS_AAX_IDENTIFIER}
    JucePlugin_AAXManufacturerCode=JucePlugin_ManufacturerCode
    JucePlugin_AAXProductId=JucePlugin_PluginCode
    JucePlugin_AAXCategory=${VELLARIS_AAX_CATEGORY}
    JucePlugin_AAXDisableBypass=0
    JucePlugin_AAXDisableMultiMono=0
    JucePlugin_Enable_ARA=0
    JucePlugin_ARAFactoryID=\"\"
    JucePlugin_ARADocumentArchiveID=\"\"
    JucePlugin_ARACompatibleArchiveIDs=\"\"
    JucePlugin_ARAContentTypes=0
    JucePlugin_ARATransformationFlags=0)
