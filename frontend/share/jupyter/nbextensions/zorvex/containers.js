// The boxes of the widget module "zorvex": the tab header, the relay that lets the kernel handle
// work on its main thread, the clickable box, the box that takes the keyboard focus and the box
// that keeps its keys from the notebook.
define(['@jupyter-widgets/controls', './common'], function (controls, common) {
    'use strict';

    var moduleDefaults = common.moduleDefaults;
    var namedModel = common.namedModel;
    var element = common.element;
    var shieldFromNotebookShortcuts = common.shieldFromNotebookShortcuts;

    // ---------------------------------------------------------------- tab header

    class ZvxTabModel extends controls.BoxModel {
        defaults() {
            return Object.assign({}, super.defaults(), moduleDefaults('ZvxTabModel', 'ZvxTabView'), {
                title: '',
                closable: true
            });
        }
    }

    class ZvxTabView extends controls.BoxView {
        render() {
            super.render();
            this.titleNode = element('span', 'zorvex-tab-title');
            this.closeNode = element('span', 'zorvex-tab-close');
            this.closeNode.setAttribute('title', 'Close');
            this.closeNode.setAttribute('role', 'button');
            this.closeNode.textContent = '\u00d7';
            this.el.appendChild(this.titleNode);
            this.el.appendChild(this.closeNode);
            this.el.setAttribute('role', 'tab');
            this.el.addEventListener('click', this._handleClick.bind(this));
            this.listenTo(this.model, 'change:title change:closable', this._showHeader);
            this._showHeader();
        }

        _showHeader() {
            this.titleNode.textContent = this.model.get('title');
            this.closeNode.style.display = this.model.get('closable') ? '' : 'none';
        }

        _handleClick(event) {
            if (this.closeNode.contains(event.target)) {
                event.stopPropagation();
                this.send({type: 'on_close'});
            } else {
                this.send({type: 'on_click'});
            }
        }
    }

    // ---------------------------------------------------------------- UI thread relay

    const ZvxUiThreadRelayModel = namedModel(controls.BoxModel, 'ZvxUiThreadRelayModel', 'ZvxUiThreadRelayView');

    // Answers every message of the kernel with one message of its own, and sends one when shown:
    // the kernel handles those on its main thread.
    class ZvxUiThreadRelayView extends controls.BoxView {
        render() {
            super.render();
            this.el.classList.add('zorvex-ui-thread-relay');
            this.listenTo(this.model, 'msg:custom', this._answer);
            var view = this;
            this.displayed.then(function () {
                view.send({type: 'displayed'});
            });
        }

        _answer() {
            this.send({type: 'answer'});
        }
    }

    // ---------------------------------------------------------------- clickable, attention dot and frame

    const ZvxClickableModel = namedModel(controls.BoxModel, 'ZvxClickableModel', 'ZvxClickableView');

    class ZvxClickableView extends controls.BoxView {
        render() {
            super.render();
            var view = this;
            this.el.addEventListener('click', function () {
                view.send({type: 'on_click'});
            });
        }
    }

    const ZvxAttentionDotModel = namedModel(controls.BoxModel, 'ZvxAttentionDotModel', 'ZvxAttentionDotView');

    class ZvxAttentionDotView extends controls.BoxView {
        render() {
            super.render();
            this.el.tabIndex = 0;
            shieldFromNotebookShortcuts(this.el);
            this.listenTo(this.model, 'msg:custom', this._takeFocus);
            this.displayed.then(this._takeFocus.bind(this));
        }

        _takeFocus() {
            var node = this.el;
            window.requestAnimationFrame(function () {
                node.focus({preventScroll: true});
            });
        }
    }

    const ZvxAttentionFrameModel = namedModel(controls.BoxModel, 'ZvxAttentionFrameModel', 'ZvxAttentionFrameView');

    // A vertical box whose keyboard events stay inside: the notebook's shortcuts never see keys
    // typed into a form. Tab still moves the focus (that is the key's default action, not a
    // listener's).
    class ZvxAttentionFrameView extends controls.VBoxView {
        render() {
            super.render();
            var stop = function (event) {
                event.stopPropagation();
            };
            this.el.addEventListener('keydown', stop);
            this.el.addEventListener('keypress', stop);
            this.el.addEventListener('keyup', stop);
        }
    }

    return {
        ZvxTabModel: ZvxTabModel,
        ZvxTabView: ZvxTabView,
        ZvxUiThreadRelayModel: ZvxUiThreadRelayModel,
        ZvxUiThreadRelayView: ZvxUiThreadRelayView,
        ZvxClickableModel: ZvxClickableModel,
        ZvxClickableView: ZvxClickableView,
        ZvxAttentionDotModel: ZvxAttentionDotModel,
        ZvxAttentionDotView: ZvxAttentionDotView,
        ZvxAttentionFrameModel: ZvxAttentionFrameModel,
        ZvxAttentionFrameView: ZvxAttentionFrameView
    };
});
