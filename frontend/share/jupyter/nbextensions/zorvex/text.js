// The text inputs of the widget module "zorvex": the one-line text input, and the formula input
// that extends it with suggestions of column names.
define(['@jupyter-widgets/base', './common'], function (base, common) {
    'use strict';

    var moduleDefaults = common.moduleDefaults;
    var element = common.element;
    var shieldFromNotebookShortcuts = common.shieldFromNotebookShortcuts;

    // Resolves once every value change of `model` that the widget manager holds back (it sends at
    // most one update per kernel round trip) has been handed to the kernel connection. Messages
    // sent afterwards reach the kernel after those changes.
    function whenChangesSent(model, timeoutMs) {
        var started = Date.now();
        return new Promise(function (resolve) {
            (function check() {
                var buffered = model._msg_buffer;
                if (buffered === null || buffered === undefined || Date.now() - started > timeoutMs) {
                    resolve();
                } else {
                    setTimeout(check, 5);
                }
            })();
        });
    }

    // ---------------------------------------------------------------- text input

    class ZvxTextModel extends base.DOMWidgetModel {
        defaults() {
            return Object.assign({}, super.defaults(), moduleDefaults('ZvxTextModel', 'ZvxTextView'), {
                value: '',
                placeholder: '',
                focus_after_init: false,
                _did_focus_after_init: false
            });
        }
    }

    class ZvxTextView extends base.DOMWidgetView {
        render() {
            super.render();
            this.input = element('input', 'widget-input zorvex-text-input');
            this.input.type = 'text';
            this.input.setAttribute('autocomplete', 'off');
            this.input.setAttribute('spellcheck', 'false');
            this.el.appendChild(this.input);
            shieldFromNotebookShortcuts(this.el);

            this.input.addEventListener('input', this._handleInput.bind(this));
            this.input.addEventListener('keydown', this._handleKeydown.bind(this));
            this.listenTo(this.model, 'change:value', this._showValue);
            this.listenTo(this.model, 'change:placeholder', this._showPlaceholder);
            this._showValue();
            this._showPlaceholder();
            this.displayed.then(this._maybeFocusAfterInit.bind(this));
        }

        _showValue() {
            var value = this.model.get('value');
            if (this.input.value !== value) {
                this.input.value = value;
            }
        }

        _showPlaceholder() {
            this.input.placeholder = this.model.get('placeholder');
        }

        _pushValue() {
            if (this.model.get('value') !== this.input.value) {
                this.model.set('value', this.input.value, {updated_view: this});
                this.touch();
            }
        }

        _handleInput() {
            this._pushValue();
        }

        _handleKeydown(event) {
            if (event.key !== 'Enter' || event.isComposing) {
                return;
            }
            event.preventDefault();
            // The kernel reads the text from `value`: send the Enter message only after the text
            // on screen has gone out as `value`, never ahead of a held-back update.
            this._pushValue();
            var model = this.model;
            whenChangesSent(model, 10000).then(function () {
                model.send({type: 'on_press_enter'});
            });
        }

        _maybeFocusAfterInit() {
            if (!this.model.get('focus_after_init') || this.model.get('_did_focus_after_init')) {
                return;
            }
            var input = this.input;
            // The output area may still be laid out: focus on the next frame.
            window.requestAnimationFrame(function () {
                input.focus();
            });
            this.model.set('_did_focus_after_init', true);
            this.touch();
        }
    }

    // ---------------------------------------------------------------- formula input with suggestions

    // Characters that end a column name in a formula; the word being typed starts after the last.
    var FORMULA_SEPARATORS = '+-*/%()<>=!&|,~^[]';

    class ZvxAutocompleteTextModel extends base.DOMWidgetModel {
        defaults() {
            return Object.assign({}, super.defaults(),
                moduleDefaults('ZvxAutocompleteTextModel', 'ZvxAutocompleteTextView'), {
                    value: '',
                    placeholder: '',
                    focus_after_init: false
                });
        }
    }

    // The text input that asks the kernel for the column names matching the word being typed
    // ({type: "get_suggestions", word, request_id}) and offers its answer in a list: arrow keys
    // move, Enter or Tab take the name, Escape closes the list; Enter without a list submits.
    class ZvxAutocompleteTextView extends ZvxTextView {
        render() {
            super.render();
            this.el.classList.add('widget-text');
            this.list = element('div', 'zorvex-suggestions');
            this.list.style.display = 'none';
            this.el.appendChild(this.list);
            this._suggestions = [];
            this._chosen = -1;
            this._requestId = 0;

            this.input.addEventListener('blur', this._closeSoon.bind(this));
            this.list.addEventListener('mousedown', this._handleListClick.bind(this));
            this.listenTo(this.model, 'msg:custom', this._handleMessage);
        }

        // Takes the focus each time it is shown while focus_after_init is set.
        _maybeFocusAfterInit() {
            if (this.model.get('focus_after_init')) {
                var input = this.input;
                window.requestAnimationFrame(function () {
                    input.focus();
                });
            }
        }

        _currentWord() {
            var before = this.input.value.slice(0, this.input.selectionStart);
            var start = 0;
            for (var i = before.length - 1; i >= 0; i--) {
                if (FORMULA_SEPARATORS.indexOf(before[i]) >= 0) {
                    start = i + 1;
                    break;
                }
            }
            var word = before.slice(start);
            var trimmed = word.replace(/^\s+/, '');
            return {word: trimmed, start: start + (word.length - trimmed.length), end: before.length};
        }

        _handleInput() {
            this._pushValue();
            var current = this._currentWord();
            this._requestId += 1;
            if (!current.word) {
                this._close();
                return;
            }
            this.send({type: 'get_suggestions', word: current.word, request_id: this._requestId});
        }

        _handleMessage(content) {
            if (!content || content.type !== 'suggestions' || content.request_id !== this._requestId) {
                return;
            }
            this._suggestions = content.suggestions || [];
            this._chosen = this._suggestions.length ? 0 : -1;
            this._drawList();
        }

        _drawList() {
            this.list.textContent = '';
            if (!this._suggestions.length) {
                this.list.style.display = 'none';
                return;
            }
            for (var i = 0; i < this._suggestions.length; i++) {
                var item = element('div', 'zorvex-suggestion' + (i === this._chosen ? ' zorvex-suggestion-chosen' : ''));
                item.textContent = this._suggestions[i];
                item.setAttribute('data-index', String(i));
                this.list.appendChild(item);
            }
            this.list.style.display = '';
        }

        _close() {
            this._suggestions = [];
            this._chosen = -1;
            this._drawList();
        }

        _closeSoon() {
            var view = this;
            setTimeout(function () {
                view._close();
            }, 150);
        }

        _take(index) {
            var name = this._suggestions[index];
            if (name === undefined) {
                return;
            }
            var current = this._currentWord();
            var text = this.input.value;
            this.input.value = text.slice(0, current.start) + name + text.slice(current.end);
            var caret = current.start + name.length;
            this.input.setSelectionRange(caret, caret);
            this._requestId += 1;
            this._close();
            this._pushValue();
        }

        _handleListClick(event) {
            var item = event.target.closest('[data-index]');
            if (item) {
                event.preventDefault();
                this._take(Number(item.getAttribute('data-index')));
            }
        }

        _handleKeydown(event) {
            var open = this._suggestions.length > 0;
            if (open && (event.key === 'ArrowDown' || event.key === 'ArrowUp')) {
                event.preventDefault();
                var step = event.key === 'ArrowDown' ? 1 : -1;
                this._chosen = (this._chosen + step + this._suggestions.length) % this._suggestions.length;
                this._drawList();
            } else if (open && (event.key === 'Enter' || event.key === 'Tab') && this._chosen >= 0) {
                event.preventDefault();
                this._take(this._chosen);
            } else if (open && event.key === 'Escape') {
                event.preventDefault();
                this._close();
            } else {
                super._handleKeydown(event);
            }
        }
    }

    return {
        ZvxTextModel: ZvxTextModel,
        ZvxTextView: ZvxTextView,
        ZvxAutocompleteTextModel: ZvxAutocompleteTextModel,
        ZvxAutocompleteTextView: ZvxAutocompleteTextView
    };
});
