; SPDX-License-Identifier: GPL-3.0-or-later
; The Windows installer: quillmark.exe and quillmark-cli.exe with their readme and licence, a Start menu folder, an uninstaller
; that removes what it installed (never the user's databases or settings). makensis -DVERSION=... -DVERSION4=...
; -DSTAGE=... -DICON=... -DOUTFILE=... quillmark.nsi (scripts/package-windows): VERSION4 is the version in four
; numbers, ICON the programs' icon file.
; A 64-bit installer for the 64-bit program (and for Wine without its 32-bit part).
Target amd64-unicode
SetCompressor /SOLID lzma
!include "MUI2.nsh"
!include "FileFunc.nsh"

Name "Quillmark ${VERSION}"
BrandingText "Quillmark ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Quillmark"
InstallDirRegKey HKLM "Software\Quillmark" "InstallDir"
RequestExecutionLevel admin

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillmark"

; The setup program looks like what it installs.
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
; The GPL is shown for information: it asks nothing of whoever runs the program, so there is nothing to agree to.
!define MUI_PAGE_HEADER_TEXT "Licence"
!define MUI_PAGE_HEADER_SUBTEXT "Quillmark is free software."
!define MUI_LICENSEPAGE_TEXT_TOP "Quillmark is free software under the GNU General Public License, version 3 or later:"
!define MUI_LICENSEPAGE_TEXT_BOTTOM "The licence asks nothing of you to install and use Quillmark; it says what you \
    may do when you share or change it. Click Next to continue."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
; Started through its Start menu entry, as the user (not as the installer's administrator), in the user's Documents.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Run Quillmark"
!define MUI_FINISHPAGE_RUN_FUNCTION RunFromStartMenu
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The setup program's own version information, as the programs carry theirs (resources/windows/program.rc.in).
VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "Corvane"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "Quillmark Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "InternalName" "Quillmark-setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "GPL-3.0-or-later"
VIAddVersionKey /LANG=${LANG_ENGLISH} "OriginalFilename" "Quillmark-${VERSION}-setup.exe"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "Quillmark"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"

Function RunFromStartMenu
    SetShellVarContext all
    Exec '"$WINDIR\explorer.exe" "$SMPROGRAMS\Quillmark\Quillmark.lnk"'
FunctionEnd

Section "Quillmark"
    SetShellVarContext all
    SetOutPath "$INSTDIR"
    File "${STAGE}\quillmark.exe"
    File "${STAGE}\quillmark-cli.exe"
    File "${STAGE}\README.txt"
    File "${STAGE}\LICENSE.txt"
    File "${STAGE}\THIRD-PARTY.txt"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateDirectory "$SMPROGRAMS\Quillmark"
    ; One entry for all users: the program finds each user's own Documents when it starts (--documents), where its
    ; database is kept; a working folder given here would be the installing user's for everyone.
    CreateShortcut "$SMPROGRAMS\Quillmark\Quillmark.lnk" "$INSTDIR\quillmark.exe" "--documents"
    ; The tool in a console of its own, in the user's documents, where its databases are kept.
    CreateShortcut "$SMPROGRAMS\Quillmark\Quillmark command line.lnk" "$SYSDIR\cmd.exe" \
        '/k "set PATH=$INSTDIR;%PATH% && cd /d %USERPROFILE%\Documents && quillmark-cli --help"'
    CreateShortcut "$SMPROGRAMS\Quillmark\Read me.lnk" "$INSTDIR\README.txt"
    CreateShortcut "$SMPROGRAMS\Quillmark\Uninstall Quillmark.lnk" "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "Software\Quillmark" "InstallDir" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Quillmark"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\quillmark.exe",0'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Corvane"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    ; The size Apps & features shows, in KiB: what the folder holds once installed.
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" "$0"
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    SetShellVarContext all
    Delete "$INSTDIR\quillmark.exe"
    Delete "$INSTDIR\quillmark-cli.exe"
    Delete "$INSTDIR\README.txt"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\THIRD-PARTY.txt"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\Quillmark\Quillmark.lnk"
    Delete "$SMPROGRAMS\Quillmark\Quillmark command line.lnk"
    Delete "$SMPROGRAMS\Quillmark\Read me.lnk"
    Delete "$SMPROGRAMS\Quillmark\Uninstall Quillmark.lnk"
    RMDir "$SMPROGRAMS\Quillmark"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    DeleteRegKey HKLM "Software\Quillmark"
SectionEnd
