; Installer for Meridane on Windows: per user, no administrator rights, into
; a folder the user can write (Tavrel.ini and Temp\ live beside the program).
; The user sees the product's name, Meridane; the files keep their names
; (Tavrel.exe, Tavrel.ini, tavrel-export.exe), which settings and scheduled
; tasks rely on. Built by scripts/package-windows:
;   makensis -DVERSION=<x.y> -DSOURCE=<folder of the programs> -DOUTFILE=<setup.exe> tavrel.nsi
Unicode true
; 64-bit like the programs (and so it runs where only 64-bit Windows code runs).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include MUI2.nsh
!include LogicLib.nsh

!define PRODUCT "Meridane"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Meridane"
!define GUIDE "使用说明.html"

Name "${PRODUCT} ${VERSION}"
Caption "${PRODUCT} ${VERSION} 安装"
UninstallCaption "${PRODUCT} ${VERSION} 卸载"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "Software\${PRODUCT}" "InstallDir"
ShowInstDetails show
ShowUninstDetails show

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\Tavrel.exe"
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\${GUIDE}"
!define MUI_FINISHPAGE_SHOWREADME_TEXT "阅读使用说明"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "${PRODUCT}"

Section "${PRODUCT}"
  SetOutPath "$INSTDIR"
  File "${SOURCE}\Tavrel.exe"
  File "${SOURCE}\tavrel-export.exe"
  File "${SOURCE}\tavrel-mdb-reader.exe"
  File "${SOURCE}\tavrel-server-reader.exe"
  File "${SOURCE}\${GUIDE}"
  SetOutPath "$INSTDIR\licenses"
  File "${SOURCE}\licenses\README.txt"
  File "${SOURCE}\licenses\libmdb-LGPL-2.txt"
  File "${SOURCE}\licenses\Qt-LGPL-3.txt"
  File "${SOURCE}\licenses\Qt-GPL-3.txt"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\Tavrel.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\使用说明.lnk" "$INSTDIR\${GUIDE}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\卸载 ${PRODUCT}.lnk" "$INSTDIR\Uninstall.exe"

  WriteRegStr HKCU "Software\${PRODUCT}" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Tavrel.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; The target of a shell link (.lnk) in $R0, empty when it cannot be read:
; IShellLinkW loaded through IPersistFile.
Function un.LinkTarget
  Exch $R1 ; the link's path
  Push $R2
  Push $R3
  StrCpy $R0 ""
  System::Call "ole32::CoInitialize(p 0)"
  System::Call "ole32::CoCreateInstance(g '{00021401-0000-0000-C000-000000000046}', p 0, i 1, \
                g '{000214F9-0000-0000-C000-000000000046}', *p .R2) i .r0"
  ${If} $0 = 0
    System::Call "$R2->0(g '{0000010b-0000-0000-C000-000000000046}', *p .R3) i .r0"
    ${If} $0 = 0
      System::Call "$R3->5(w R1, i 0) i .r0"
      ${If} $0 = 0
        System::Call "$R2->3(w .R0, i ${NSIS_MAX_STRLEN}, p 0, i 0)"
      ${EndIf}
      System::Call "$R3->2()"
    ${EndIf}
    System::Call "$R2->2()"
  ${EndIf}
  Pop $R3
  Pop $R2
  Pop $R1
FunctionEnd

; Removes what the installer put there, by name, and nothing else: the
; user's Tavrel.ini, the reports in Temp\, the database files and anything
; else the user put in the folder stay, and the folder with them; the
; uninstaller says so. The Startup shortcut that the program's daily
; transfer box makes goes too, but only when it starts this installation.
Section "Uninstall"
  ReadRegStr $1 HKCU "Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders" "Startup"
  ${If} $1 == ""
    StrCpy $1 "$SMSTARTUP"
  ${EndIf}
  ${If} ${FileExists} "$1\${PRODUCT}.lnk"
    Push "$1\${PRODUCT}.lnk"
    Call un.LinkTarget
    ${If} $R0 == "$INSTDIR\Tavrel.exe"
      Delete "$1\${PRODUCT}.lnk"
      DetailPrint "已删除启动文件夹中的 ${PRODUCT}.lnk"
    ${EndIf}
  ${EndIf}

  Delete "$INSTDIR\Tavrel.exe"
  Delete "$INSTDIR\tavrel-export.exe"
  Delete "$INSTDIR\tavrel-mdb-reader.exe"
  Delete "$INSTDIR\tavrel-server-reader.exe"
  Delete "$INSTDIR\${GUIDE}"
  Delete "$INSTDIR\licenses\README.txt"
  Delete "$INSTDIR\licenses\libmdb-LGPL-2.txt"
  Delete "$INSTDIR\licenses\Qt-LGPL-3.txt"
  Delete "$INSTDIR\licenses\Qt-GPL-3.txt"
  RMDir "$INSTDIR\licenses"
  Delete "$INSTDIR\Uninstall.exe"
  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\使用说明.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\卸载 ${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  DeleteRegKey HKCU "Software\${PRODUCT}"
  RMDir "$INSTDIR"
  IfFileExists "$INSTDIR\*.*" 0 done
    DetailPrint "已保留 $INSTDIR 中的设置 (Tavrel.ini) 和报告。"
    MessageBox MB_OK|MB_ICONINFORMATION "程序已卸载。$\r$\n设置文件 Tavrel.ini 和导出的报告仍保留在：$\r$\n$INSTDIR" /SD IDOK
  done:
SectionEnd
