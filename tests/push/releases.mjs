// The DHIS2 releases census meets, each answering a data value set and a
// read as its own source does. Every rule below cites the tag, file and
// line of dhis2-core it was read from; "legacy" is the import of 2.37 to
// 2.42 (dhis-service-dxf2/src/main/java/org/hisp/dhis/dxf2/datavalueset/,
// cited as DVS for DefaultDataValueSetService.java and DVSIV for
// DataValueSetImportValidator.java), "data entry" the one 2.43 brought
// (dhis-service-core/src/main/java/org/hisp/dhis/datavalue/).
//
// A release is named by the first word of the path census is given:
//   v2.37    2.37.x
//   v2.40.0  2.38.0-2.38.5, 2.39.0-2.39.4, 2.40.0-2.40.2
//   v2.40.3  2.38.6 on, 2.39.5 on, 2.40.3 on
//   v2.42    2.41.x and 2.42.x (as 2.40.3, and tokens of the second kind)
//   v2.43    2.43.0 and 2.43.1 (no difference census can see between them:
//            2.43.1 changed only which attribute option combos a read may
//            show, HibernateDataExportStore.java)
// and, after it, what the server is like:
//   -noza    it knows no org unit NG-ZA (Zamfara)
//   -kebi    the token's user sees and enters Kebi (NG-KE) alone, as a
//            state office's would
//   -enterkebi  the token's user sees every state and enters Kebi alone
//   -nods    it knows no data set CENSUS_POP
//   -locked  the data set's period is no longer open for data entry

export const releases = {
  'v2.37': { plain: true, unchangedIgnored: false, tokensV2: false, dataEntry: false },
  'v2.40.0': { plain: false, unchangedIgnored: false, tokensV2: false, dataEntry: false },
  'v2.40.3': { plain: false, unchangedIgnored: true, tokensV2: false, dataEntry: false },
  'v2.42': { plain: false, unchangedIgnored: true, tokensV2: true, dataEntry: false },
  'v2.43': { plain: false, unchangedIgnored: true, tokensV2: true, dataEntry: true },
};

// "v2.40.3-noza" as { release, name, and each trait: noza, kebi, ... }, or null for another word.
export function serverOf(word) {
  const [name, ...traits] = word.split('-');
  const release = releases[name];
  return release ? { release, name, ...Object.fromEntries(['noza', 'kebi', 'enterkebi', 'nods', 'locked'].map((t) => [t, traits.includes(t)])) } : null;
}

// A value as DHIS2 keys it: data element, period, org unit, category
// option combo and attribute option combo ("default" where none is named).
export const keyOf = (v) => [v.dataElement, v.period, v.orgUnit, v.categoryOptionCombo ?? 'default',
  v.attributeOptionCombo ?? 'default'].join('|');
// A value stored is stamped with the moment it was stored, unless the value
// says when it was last updated (DVS 2.40.3 lines 1295-1296), and a data
// value set writes the stamp as "2026-12-13T10:00:00.000+0000" (dhis-api's
// util/DateUtils.java 2.40.3 lines 143-144 and 177-178, through
// SpringDataValueSetStore.java line 433).
export const stampOf = (moment) => moment.toISOString().replace('Z', '+0000');
const withCombos = (v) => ({ ...v, categoryOptionCombo: v.categoryOptionCombo ?? 'default',
  attributeOptionCombo: v.attributeOptionCombo ?? 'default', lastUpdated: v.lastUpdated ?? stampOf(new Date()) });

// The org units a server knows, by code, and the UIDs it names them by in
// its refusals.
const uidOf = (code) => `ou${code.replace(/[^A-Z]/g, '').padEnd(9, 'x')}`;
const knows = (server, code) => code.startsWith('NG-') && !(server.noza && code === 'NG-ZA');
const sees = (server, code) => !server.kebi || code === 'NG-KE';
const enters = (server, code) => sees(server, code) && (!server.enterkebi || code === 'NG-KE');
const knowsDataSet = (server, set, query) =>
  !server.nods && set.dataSet === (schemeOf(set, query, 'dataSet') === 'CODE' ? 'CENSUS_POP' : 'cEnSuSpOp01');

// The ids of a data value set are read in the scheme it names (idScheme,
// or dataSetIdScheme and its kin for one kind), else the query's, else as
// UIDs (2.40.3 DataValueSet.java line 55 on, and DVS; 2.43.0
// DataEntryInput.java lines 110-135).
function schemeOf(set, query, kind) {
  return String(set[`${kind}IdScheme`] ?? set.idScheme ?? query.get(`${kind}IdScheme`) ??
    query.get('idScheme') ?? 'UID').toUpperCase();
}

// The answer to a POST of a data value set: [HTTP status, document].
export function importAs(server, held, body, query) {
  const set = JSON.parse(body);
  const summary = server.release.dataEntry ? enterData(server, held, set, query) : importLegacy(server, held, set, query);
  return answerOf(server.release, summary);
}

// 2.37 to 2.42.
function importLegacy(server, held, set, query) {
  const counts = { imported: 0, updated: 0, ignored: 0, deleted: 0 };
  const conflicts = [];
  // Conflicts of one code and object are one, their indexes gathered
  // (2.40.3 ImportSummary.java lines 302-307, ImportConflict.java lines
  // 264-283); the object is the first of the objects (ImportConflict.java
  // line 155), each named by its type's singular (DVS line 1159).
  const conflict = (index, errorCode, property, type, object, value) => {
    const found = conflicts.find((c) => c.errorCode === errorCode && c.object === object);
    if (found) {
      if (index >= 0) found.indexes.push(index);
      return;
    }
    conflicts.push({ object, objects: { [type]: object }, value, errorCode, property,
      ...(index >= 0 ? { indexes: [index] } : {}) });
  };
  // A data set not known aborts the import: status ERROR, nothing counted,
  // "Import process was aborted" (DVSIV 2.40.3 lines 169-175 through
  // ImportContext.error(); DVS 2.40.3 lines 707-712). The message is
  // E7600's (ErrorCode.java 2.40.3 line 481, 2.37.0 line 326).
  if (!knowsDataSet(server, set, query)) {
    conflict(-1, 'E7600', 'dataSet', 'dataSet', set.dataSet, `Data set not found or not accessible: \`${set.dataSet}\``);
    return { responseType: 'ImportSummary', status: 'ERROR', description: 'Import process was aborted',
      importCount: counts, conflicts };
  }
  set.dataValues.forEach((v, index) => {
    // An org unit not found skips its value, one conflict for each org
    // unit with the places of its values (DVSIV 2.40.3 lines 260-270, 2.37.0
    // lines 271-277; E7612, ErrorCode.java 2.40.3 line 489).
    if (schemeOf(set, query, 'orgUnit') !== 'CODE' || !knows(server, v.orgUnit)) {
      counts.ignored += 1;
      conflict(index, 'E7612', 'orgUnit', 'organisationUnit', v.orgUnit,
        `Organisation unit not found or not accessible: \`${v.orgUnit}\``);
      return;
    }
    // One outside the user's hierarchy likewise (E7617, line 494).
    if (!enters(server, v.orgUnit)) {
      counts.ignored += 1;
      conflict(index, 'E7617', 'orgUnit', 'organisationUnit', v.orgUnit,
        `Organisation unit: \`${uidOf(v.orgUnit)}\` not in hierarchy of current user: \`district\``);
      return;
    }
    // A period no longer open refuses each value, one conflict for them
    // all (DVSIV 2.40.3 lines 782-800; E7643, DataValueImportConflict.java
    // line 89, ErrorCode.java line 516), the data set named by its UID.
    if (server.locked) {
      counts.ignored += 1;
      conflict(index, 'E7643', 'period', 'period', v.period,
        `Period: \`${v.period}\` is not open for this data set at this time: \`cEnSuSpOp01\``);
      return;
    }
    const key = keyOf(v);
    const before = held.get(key);
    // A zero of a data element where zero is not significant (DHIS2's
    // default) is not kept: a new one is skipped, counted nowhere (the
    // summary's count it goes to is replaced by the import's own: DVS 2.40.3
    // lines 830-837 and 755-756), and one that replaces a value deletes it
    // (lines 951-957).
    if (v.value === '0') {
      if (before) {
        held.delete(key);
        counts.deleted += 1;
      }
      return;
    }
    held.set(key, withCombos(v));
    if (!before) {
      counts.imported += 1;
    } else if (server.release.unchangedIgnored && before.value === v.value && !before.comment && !before.followup) {
      // A value sent as the server holds it, comment and follow-up mark
      // included, is ignored with no conflict from 2.38.6, 2.39.5 and 2.40.3
      // on (DVS 2.40.3 lines 960-962 and 997-1003); before, it is updated
      // (DVS 2.40.0, the same place: incrementUpdated alone).
      counts.ignored += 1;
    } else {
      // An update sets what was sent: a comment or mark not sent is gone.
      counts.updated += 1;
    }
  });
  // WARNING wherever a conflict was said (DVS 2.40.3 lines 754-759).
  return { responseType: 'ImportSummary', status: conflicts.length ? 'WARNING' : 'SUCCESS',
    description: 'Import process completed successfully', importCount: counts, conflicts };
}

// 2.43: the values decoded first, the whole push refused at the first id
// not found; then validated by group, the group refused whole where the
// user may not enter data for one of its org units; then every valid value
// upserted and counted as updated.
function enterData(server, held, set, query) {
  // A refusal: ERROR, nothing counted, the one conflict placed at -1
  // (DataEntryPipeline.java 2.43.0 lines 141-145; DataEntrySummary.java
  // toConflict, lines 126-130: the arguments joined by "-" as "args").
  const refused = (errorCode, message, args, indexes = [-1]) => ({
    responseType: 'ImportSummary', status: 'ERROR', importCount: { imported: 0, updated: 0, ignored: 0, deleted: 0 },
    conflicts: [{ objects: { args: args.join('-') }, value: message, errorCode, indexes }],
    ...(indexes[0] >= 0 ? { rejectedIndexes: indexes } : {}),
  });
  // E8005 "Data set not found: `{0}`" (ErrorCode.java 2.43.0 line 665;
  // DefaultDataEntryService.java line 189).
  if (!knowsDataSet(server, set, query)) {
    return refused('E8005', `Data set not found: \`${set.dataSet}\``, [set.dataSet]);
  }
  // E8107 "Value #{0} org unit not found: `{1}`", the values counted from 0
  // (DefaultDataEntryService.java 2.43.0 lines 187, 230 and 300;
  // ErrorCode.java line 701).
  const unknown = set.dataValues.findIndex((v) => schemeOf(set, query, 'orgUnit') !== 'CODE' || !knows(server, v.orgUnit));
  if (unknown >= 0) {
    const code = set.dataValues[unknown].orgUnit;
    return refused('E8107', `Value #${unknown} org unit not found: \`${code}\``, [unknown, code]);
  }
  // E8011 for the group, every value's index (DefaultDataEntryService.java
  // 2.43.0 line 604; DataEntryPipeline.java lines 234-238).
  const hidden = [...new Set(set.dataValues.map((v) => v.orgUnit).filter((code) => !enters(server, code)))];
  if (hidden.length) {
    const units = `[${hidden.map(uidOf).join(', ')}]`;
    return refused('E8011', `Current user cannot enter data for org unit(s): \`${units}\``, [units],
      set.dataValues.map((v, index) => index));
  }
  // A period no longer open refuses the group (E8030,
  // DefaultDataEntryService.java 2.43.0 line 867; ErrorCode.java line 685).
  if (server.locked) {
    const periods = `[${[...new Set(set.dataValues.map((v) => v.period))].join(', ')}]`;
    return refused('E8030', `Untimely data entry for data set cEnSuSpOp01 and period(s): \`${periods}\``,
      ['cEnSuSpOp01', periods], set.dataValues.map((v, index) => index));
  }
  // Each value is upserted whether or not it changes, comment and mark set
  // to what was sent (HibernateDataEntryStore.java 2.43.0 lines 849-880),
  // and counted as updated: 2.43 does not tell new values from changed
  // ones (DataEntrySummary.java 2.43.0 line 112). No description.
  for (const v of set.dataValues) held.set(keyOf(v), withCombos(v));
  return { responseType: 'ImportSummary', status: 'SUCCESS',
    importCount: { imported: 0, updated: set.dataValues.length, ignored: 0, deleted: 0 }, conflicts: [] };
}

// A summary as the release sends it: 2.37 answers the summary itself with
// 200 to a path without an API version (DataValueSetController.java 2.37.0
// line 302, WebMessageControllerAdvice.java lines 81-84 and 98-103,
// DhisApiVersion.java line 66: the default is V37); later releases wrap it
// in a WebMessage: 409 for ERROR, and for WARNING up to 2.42, 200 for
// WARNING from 2.43 on (WebMessageUtils.java 2.40.3 lines 161-171, 2.43.0
// lines 171-180).
export function answerOf(release, summary) {
  if (release.plain) return [200, summary];
  const [code, status, message] = {
    ERROR: [409, 'ERROR', 'An error occurred, please check import summary.'],
    WARNING: release.dataEntry
      ? [200, 'WARNING', 'Import completed with warnings, please check import summary.']
      : [409, 'WARNING', 'One more conflicts encountered, please check import summary.'],
    SUCCESS: [200, 'OK', 'Import was successful.'],
  }[summary.status];
  return [code, { httpStatus: code === 200 ? 'OK' : 'Conflict', httpStatusCode: code, status, message, response: summary }];
}

// The answer to GET /api/organisationUnits?filter=id:in:[...]&fields=id,code
// (or code:in): the org units of those UIDs (or codes) the server knows (the metadata API's "in"
// filter: DefaultJpaQueryParser.java 2.40.3 line 203, DefaultQueryParser.java
// 2.43.0 line 144).
export function orgUnitsAs(server, query) {
  const [, key, listed] = /^(id|code):in:\[(.*)\]$/.exec(query.get('filter') ?? '') ?? [];
  const codeOf = (id) => (/^ouNG[A-Z]{2}x*$/.test(id) ? `NG-${id.slice(4, 6)}` : '');
  const organisationUnits = (listed ? listed.split(',') : [])
    .map((asked) => (key === 'code' ? asked : codeOf(asked)))
    .filter((code) => knows(server, code))
    .map((code) => ({ id: uidOf(code), code }));
  return [200, { organisationUnits }];
}

// The answer to GET /api/dataValueSets: [HTTP status, document]. Every
// value of the data set's data elements for the period and org units asked
// for, under every category option combo and attribute option combo, each
// with its own period, org unit and combos (JsonDataValueSetWriter.java
// 2.40.3 lines 91-107); 2.43 writes the one period asked for once at the
// head and leaves it out of each value (DefaultDataExportService.java
// 2.43.0 lines 125 and 302-303). An org unit outside the user's hierarchy
// refuses the whole read, named by its UID (DVS 2.40.3 lines 355-360,
// E2012 "User is not allowed to view org unit: `{0}`", ErrorCode.java line
// 105; DefaultDataExportService.java 2.43.0 lines 468-472, "org unit(s)"
// and a list, ErrorCode.java line 164).
export function exportAs(server, held, query) {
  // A data set not found leaves the read without data elements, which
  // every release refuses (E2001: DVS 2.40.3 lines 288-290, ErrorCode.java
  // line 93; DefaultDataExportService.java 2.43.0 line 429).
  if (server.nods) {
    return [409, { httpStatus: 'Conflict', httpStatusCode: 409, status: 'ERROR', errorCode: 'E2001',
      message: 'At least one data element, data set or data element group must be specified' }];
  }
  const units = query.getAll('orgUnit');
  const hidden = units.filter((code) => !sees(server, code));
  if (hidden.length) {
    const message = server.release.dataEntry
      ? `User is not allowed to view org unit(s): \`[${hidden.map(uidOf).join(', ')}]\``
      : `User is not allowed to view org unit: \`${uidOf(hidden[0])}\``;
    return [409, { httpStatus: 'Conflict', httpStatusCode: 409, status: 'ERROR', message, errorCode: 'E2012' }];
  }
  let dataValues = [...held.values()].filter((v) => v.period === query.get('period') && units.includes(v.orgUnit));
  const head = server.release.dataEntry ? { period: query.get('period') } : {};
  if (server.release.dataEntry) dataValues = dataValues.map(({ period, ...rest }) => rest);
  return [200, dataValues.length ? { dataSet: 'CENSUS_POP', ...head, dataValues } : { dataSet: 'CENSUS_POP', ...head }];
}
