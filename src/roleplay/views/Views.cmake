# The story views of the roleplay area (QML module Halvern.Roleplay): avatars, affection views,
# action segments, the message bubble and its sheets.
set(ROLEPLAY_VIEW_SOURCES
  views/RoleplayAffectionText.h views/RoleplayAffectionText.cpp
  views/RoleplayAffectionViews.h views/RoleplayAffectionViews.cpp
  views/RoleplayAvatar.h views/RoleplayAvatar.cpp
  views/RoleplayAvatarImageProvider.h views/RoleplayAvatarImageProvider.cpp
  views/RoleplayAvatarLoader.h views/RoleplayAvatarLoader.cpp
  views/RoleplayMessageBubbleModel.h views/RoleplayMessageBubbleModel.cpp
  views/RoleplayLinePieces.h views/RoleplayLinePieces.cpp
  views/RoleplayPieceChunks.h views/RoleplayPieceChunks.cpp
  views/RoleplaySegments.h views/RoleplaySegments.cpp
)
set(ROLEPLAY_QML_FILES
  views/qml/RoleplayAffectionBadge.qml
  views/qml/RoleplayAffectionProgress.qml
  views/qml/RoleplayAffectionToast.qml
  views/qml/RoleplayAvatarView.qml
  views/qml/RoleplayMessageBubble.qml
  views/qml/RoleplayNarratorRow.qml
  views/qml/RoleplayReferenceThumbnail.qml
  views/qml/RoleplayBubbleButton.qml
  views/qml/RoleplayBubbleMenu.qml
  views/qml/RoleplaySegmentStack.qml
  views/qml/RoleplayStageEventBanner.qml
  views/qml/RoleplayStageEventSection.qml
  views/qml/RoleplayStageEventToast.qml
  views/qml/RoleplayTextSelectionSheet.qml
  views/qml/RoleplayToastFrame.qml
  views/qml/RoleplaySignInPrompt.qml
  views/qml/RoleplayTypingIndicator.qml
)
