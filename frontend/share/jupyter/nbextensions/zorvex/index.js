// The widget module "zorvex": the browser side of zorvex's own widgets for the classic Notebook.
//
// Plain JavaScript loaded by RequireJS (no build step). The widget manager's base classes are ES6
// classes, so every model and view is an ES6 class that extends them; model defaults merge the
// base's defaults. Each family of widgets has a module of its own beside this one (text inputs,
// buttons, boxes, the data grid; common.js holds what they share, the version among it).
//
// Each kernel-side widget names its model and view (for example "ZvxTextModel" / "ZvxTextView") in
// module "zorvex"; this module exports a class under every one of those names.
define(['./common', './text', './buttons', './containers', './grid'],
    function (common, text, buttons, containers, grid) {
    'use strict';

    return {
        ZvxTextModel: text.ZvxTextModel,
        ZvxTextView: text.ZvxTextView,
        ZvxAutocompleteTextModel: text.ZvxAutocompleteTextModel,
        ZvxAutocompleteTextView: text.ZvxAutocompleteTextView,
        ButtonModel: buttons.ButtonModel,
        ButtonView: buttons.ButtonView,
        ZvxClipboardButtonModel: buttons.ZvxClipboardButtonModel,
        ZvxClipboardButtonView: buttons.ZvxClipboardButtonView,
        VectorButtonModel: buttons.VectorButtonModel,
        VectorButtonView: buttons.VectorButtonView,
        ZvxTabModel: containers.ZvxTabModel,
        ZvxTabView: containers.ZvxTabView,
        ZvxUiThreadRelayModel: containers.ZvxUiThreadRelayModel,
        ZvxUiThreadRelayView: containers.ZvxUiThreadRelayView,
        ZvxClickableModel: containers.ZvxClickableModel,
        ZvxClickableView: containers.ZvxClickableView,
        ZvxAttentionDotModel: containers.ZvxAttentionDotModel,
        ZvxAttentionDotView: containers.ZvxAttentionDotView,
        ZvxAttentionFrameModel: containers.ZvxAttentionFrameModel,
        ZvxAttentionFrameView: containers.ZvxAttentionFrameView,
        ZvxGridModel: grid.ZvxGridModel,
        ZvxGridView: grid.ZvxGridView,
        version: common.VERSION
    };
});
