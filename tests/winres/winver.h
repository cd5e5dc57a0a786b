/* The few version-resource constants that app/QuorvexPro.rc uses, with the
   values Windows defines for them, so that the script compiles without a
   Windows SDK or MinGW headers. */
#define VS_VERSION_INFO 1
#define VOS__WINDOWS32 0x00000004L
#define VFT_APP 0x00000001L
#define VFT2_UNKNOWN 0x00000000L
